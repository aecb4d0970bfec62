#!/usr/bin/env bash
# Every test, set up from scratch on a fresh Debian 12 machine: the Linux build and its whole
# suite (unit tests, black-box tests of the host against the bridge stand-in, the registration
# tool, the browser end-to-end tests in Chromium, the checks of the sources' layers and of the
# installed files) and its packages; the same suite built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets of that build (libFuzzer), each on its
# kept inputs and then fuzzing for a few seconds; the Windows build (cross-built with MinGW-w64, signed with a
# throw-away certificate) with its release zip and installer, the black-box, registration and
# installer tests run against it under Wine, and one more build in another folder, compared
# with it byte for byte.
#
# The work is split into stages, each a preset of CMakePresets.json or a step on one, and a
# stage starts as soon as the stages it needs have passed: the two waits of the 310-second
# capture deadline, natively and under Wine, run beside each other and beside everything else.
# Each stage writes its own log into build/test-logs/. The console says when each starts and ends,
# and at least every 30 seconds what runs and for how long so far. The summary comes last: each
# stage's time, each failed test with its assertions and the command that reruns just that test,
# the skipped tests with their reasons and the stage that ran them instead; the exit status is 0
# only when every stage passed and every test ran in some stage. A test that every stage skipped
# (a tool missing at configure time, a .deb already installed, no root for the .deb's own test)
# is a suite this command claims that did not run: its stage fails, with the reason.
#
# A new stage is one line below: `stage NAME "NEEDED STAGES" COMMAND...`, where COMMAND is a
# shell function of this file or any program, run from the source folder. A needed stage written
# ~NAME need only have ended, passed or not: it orders, it does not gate.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh build package browser windows fuzz

jobs=$(nproc)
# Deadline cases mostly wait, so run more of them at once than there are cores.
test_jobs=$((jobs < 4 ? 8 : jobs * 2))
# But a program started under Wine takes a core for a while: fewer at once on a small machine.
wine_jobs=$((jobs < 4 ? 4 : test_jobs))
# The same prefix as the wine test preset's.
export WINEPREFIX=$root/build/wine WINEDEBUG=-all
logs=$root/build/test-logs

# Builds and fuzzing yield to the tests beside them: a test that times a deadline must not wait
# for a core behind a compiler, least of all under Wine on a small machine. Each stage runs in a
# shell of its own, which this lowers with all it starts, shell functions too.
background() {
  renice -n 10 -p "$BASHPID" >/dev/null
  "$@"
}

# A build folder configured by an older checkout (another compiler for the preset, say) cannot
# always be configured again in place: then it is configured afresh, once.
build() {
  cmake --preset "$1" "${@:2}" || cmake --preset "$1" "${@:2}" --fresh
  background cmake --build --preset "$1" --parallel "$jobs"
}

# Makes the packages of a build and compares each kind with the files it must hold.
declare -A extension=([tgz]=tar.gz [deb]=deb [zip]=zip)
package() {
  local preset=$1 kind
  shift
  rm -f "build/$preset"/brenvale-host[-_]*.{tar.gz,deb,zip}
  cpack --preset "$preset"
  for kind in "$@"; do
    ./scripts/check-package.py "$kind" "build/$preset"/brenvale-host[-_]*."${extension[$kind]}"
  done
}

# A throw-away code-signing certificate: the Windows build signs with it, and the tests verify
# every signature. A release is signed with its own (README.md, "Signing").
signing=$root/build/signing
if [[ ! -f $signing/certificate.pem ]]; then
  mkdir -p "$signing"
  openssl req -x509 -newkey rsa:3072 -nodes -days 3650 -subj "/CN=Brenvale test signing" \
    -addext extendedKeyUsage=codeSigning -keyout "$signing/key.pem" \
    -out "$signing/certificate.pem" 2>/dev/null
fi
sign=(-DBRENVALE_SIGN_CERT="$signing/certificate.pem" -DBRENVALE_SIGN_KEY="$signing/key.pem")

# An older version's installer, for the upgrade test.
build_previous() {
  cmake --preset windows -B build/windows-previous -DBRENVALE_VERSION=0.9.0 "${sign[@]}"
  background cmake --build build/windows-previous --parallel "$jobs" --target brenvale-installer
}

# A stage's tests, with a JUnit report beside its log for the summary: the assertions of a
# failed test, the reasons of a skipped one.
tests() {
  ctest "$@" --output-junit "$(reportFile "$stageName")" \
    --test-output-size-passed 65536 --test-output-size-failed 1048576
}

# ---- the stages -------------------------------------------------------------------------------

declare -a order=()
declare -A needs=() command=() state=() begun=() took=() pid=() note=() rerun=()

# stage NAME "NEEDED STAGES" COMMAND...
stage() {
  local name=$1 need
  for need in $2; do
    [[ -n ${state[${need#\~}]:-} ]] && continue
    echo "test.sh: stage $name needs $need, which is not declared before it" >&2
    exit 2
  done
  needs[$name]=$2
  shift 2
  command[$name]=$(printf '%q ' "$@")
  state[$name]=waiting
  order+=("$name")
}

wine_needs="build:default build:windows build:previous prefix:wine"
stage build:default   ""               build default
stage build:windows   ""               build windows "${sign[@]}"
# Wine's own output goes to a file of its own: the server it starts would hold the stage's log.
stage prefix:wine     ""               ./scripts/prepare-wine.sh "$logs/wine-prepare.log"
stage capture:default "build:default"  tests --preset default -R CaptureDeadline -j 4
stage test:default    "build:default"  tests --preset default -E CaptureDeadline -j "$test_jobs"
stage package:default "build:default"  package default tgz deb
# Once the default build has ended, which the long waits need first: on few cores the
# sanitizer build then takes the time that they wait.
stage build:sanitize  "~build:default" build sanitize
stage test:sanitize   "build:sanitize" tests --preset sanitize -j "$test_jobs"
stage package:windows "build:windows"  package windows zip
stage build:previous  "build:windows"  build_previous
stage capture:wine    "$wine_needs"    tests --preset wine -R CaptureDeadline -j 4
# The timed cases under Wine are the most easily starved: they run after the native suites, and
# fuzzing and the second Windows build after them. On many cores this order costs
# nothing, since all of it ends within the capture waits.
stage test:wine       "$wine_needs ~test:default ~test:sanitize" \
  tests --preset wine -E 'CaptureDeadline|^installer\.' -j "$wine_jobs"
# The installer's tests make Wine prefixes of their own, which takes every core for a while.
stage test:installer  "$wine_needs ~test:wine" tests --preset wine -R '^installer\.' -j 2
# Fuzzing takes every core it is given: after the timed cases under Wine.
stage test:fuzz       "build:sanitize ~test:sanitize ~test:wine ~test:installer" \
  background tests --preset fuzz --parallel "$jobs"
# One more Windows build, in another folder, compared with build/windows byte for byte.
stage reproducible    "build:windows package:windows ~test:wine ~test:installer" \
  background ./scripts/check-reproducible.sh --against build/windows "${sign[@]}"

# What the console says of a stage beside its time, and how to run one again by hand.
# The capture stages wait: said when they start, and in short while they run.
declare -A told=()
for name in capture:default capture:wine; do
  told[$name]="waits out the 310-second capture deadline on purpose, about 5 1/2 minutes"
  note[$name]="waiting for the 310-s deadline on purpose"
done
for name in "${order[@]}"; do
  case $name in
    prefix:wine) rerun[$name]="./scripts/prepare-wine.sh" ;;
    reproducible) rerun[$name]="./scripts/check-reproducible.sh --against build/windows" ;;
    build:previous) rerun[$name]="cmake --preset windows -B build/windows-previous -DBRENVALE_VERSION=0.9.0 && cmake --build build/windows-previous --target brenvale-installer" ;;
    build:windows) rerun[$name]="cmake --preset windows && cmake --build --preset windows" ;;
    build:*) rerun[$name]="cmake --preset ${name#build:} && cmake --build --preset ${name#build:}" ;;
    package:*) rerun[$name]="cpack --preset ${name#package:}" ;;
    *:wine | test:installer) rerun[$name]="./scripts/prepare-wine.sh && ctest --preset wine" ;;
    capture:* | test:*) rerun[$name]="ctest --preset ${name#*:}" ;;
    *) rerun[$name]=${command[$name]} ;;
  esac
done

# ---- running them -----------------------------------------------------------------------------

logFile() { echo "$logs/${1//:/-}.log"; }
reportFile() { echo "$logs/${1//:/-}.xml"; }
# Minutes and seconds since the run started.
clock() { printf '%2d:%02d' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }
say() { echo "[$(clock)] $*"; }

# How far a running stage has got, from its log: the build's steps or the tests done.
progress() {
  local last
  last=$(tail -c 4096 "$(logFile "$1")" 2>/dev/null |
    grep -oE '^\[[0-9]+/[0-9]+\]|^ *[0-9]+/[0-9]+ Test' | tail -n 1 || true)
  if [[ $last =~ ^\[([0-9]+)/([0-9]+)\]$ ]]; then
    echo ", step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
  elif [[ $last =~ ([0-9]+)/([0-9]+)\ Test ]]; then
    echo ", ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} tests done"
  fi
}

# One line on what runs: each stage, for how long so far, and how far it has got.
whatRuns() {
  local name line=""
  for name in "${order[@]}"; do
    [[ ${state[$name]} == running ]] || continue
    line+="${line:+; }$name $((SECONDS - begun[$name])) s$(progress "$name")"
    [[ -n ${note[$name]:-} ]] && line+=" (${note[$name]})"
  done
  say "running: $line"
}

# Each stage runs in a process group of its own, so that an interrupted run ends each one whole,
# by its own id.
set -m
stopStages() {
  local name
  for name in "${order[@]}"; do
    [[ ${state[$name]} == running ]] && kill -TERM -- "-${pid[$name]}" 2>/dev/null || true
  done
  [[ -n ${ticker:-} ]] && kill "$ticker" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  # The installer tests' prefixes have servers of their own, stopped by the tests unless a test
  # was killed.
  local prefix
  for prefix in "$root"/build/default/tests/installer/*/prefix; do
    [[ -d $prefix ]] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
}
trap stopStages EXIT
trap 'exit 130' INT TERM

start() {
  local name=$1
  state[$name]=running
  begun[$name]=$SECONDS
  say "$name: started${told[$name]:+, ${told[$name]}}"
  (stageName=$name; eval "${command[$name]}") >"$(logFile "$name")" 2>&1 </dev/null &
  pid[$name]=$!
}

mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.xml
started=$SECONDS
# Every 30 seconds of a wait the console says what runs: a sleep among the processes waited for.
ticker=
while :; do
  for name in "${order[@]}"; do
    [[ ${state[$name]} == waiting ]] || continue
    ready=yes
    for need in ${needs[$name]}; do
      mark=
      [[ $need == "~"* ]] && mark="~"
      case $mark${state[${need#\~}]} in
        passed | "~passed" | "~failed" | "~skipped") ;;
        failed | skipped)
          ready=no
          state[$name]=skipped
          say "$name: skipped, $need did not pass"
          ;;
        *) ready=no ;;
      esac
      [[ $ready == yes ]] || break
    done
    [[ $ready == yes ]] && start "$name"
  done
  running=()
  for name in "${order[@]}"; do [[ ${state[$name]} == running ]] && running+=("${pid[$name]}"); done
  [[ ${#running[@]} -gt 0 ]] || break
  if [[ -z $ticker ]]; then
    sleep 30 &
    ticker=$!
  fi
  status=0
  wait -n -p ended "${running[@]}" "$ticker" || status=$?
  if [[ $ended == "$ticker" ]]; then
    ticker=
    whatRuns
    continue
  fi
  for name in "${order[@]}"; do
    [[ ${state[$name]} == running && ${pid[$name]} == "$ended" ]] || continue
    took[$name]=$((SECONDS - begun[$name]))
    if [[ $status -eq 0 ]]; then state[$name]=passed; else state[$name]=failed; fi
    say "$name: ${state[$name]} in ${took[$name]} s ($(logFile "$name"))"
  done
done
if [[ -n $ticker ]]; then
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  ticker=
fi

# What a failed stage that ran no tests says: a build's errors, else the end of its log.
whyFailed() {
  local log
  log=$(logFile "$1")
  if [[ $1 == build:* ]] && grep -qE 'error:|^FAILED:' "$log"; then
    grep -E -A3 'error:|^FAILED:' "$log" | head -n 40
  else
    tail -n 20 "$log"
  fi | sed 's/^/    /'
  echo "    rerun: ${rerun[$1]}"
}

# What each test stage's report says, beside the other stages' reports: a test that a stage skips
# and no other stage ran is a suite this command claims that did not run, and fails the stage.
declare -A said=()
for name in "${order[@]}"; do
  report=$(reportFile "$name")
  [[ ${state[$name]} == passed || ${state[$name]} == failed ]] && [[ -e $report ]] || continue
  others=()
  for other in "${order[@]}"; do
    [[ $other != "$name" && -e $(reportFile "$other") ]] && others+=("$other=$(reportFile "$other")")
  done
  said[$name]=$(./scripts/test-report.py "$report" "${rerun[$name]}" "${others[@]}") ||
    state[$name]=failed
done

echo
say "Summary: $((SECONDS - started)) s in all"
failed=0
for name in "${order[@]}"; do
  log=$(logFile "$name")
  [[ -e $log ]] || log=
  printf '  %-16s %-8s %6s  %s\n' "$name" "${state[$name]}" "${took[$name]:+${took[$name]} s}" "$log"
  [[ ${state[$name]} == passed ]] || failed=1
done
for name in "${order[@]}"; do
  [[ ${state[$name]} == passed || ${state[$name]} == failed ]] || continue
  report=$(reportFile "$name")
  if [[ -e $report ]]; then
    text=${said[$name]:-}
    [[ -n $text || ${state[$name]} == failed ]] || continue
    echo
    echo "== $name: ${state[$name]} ($(logFile "$name"))"
    [[ -n $text ]] && echo "$text"
    [[ ${state[$name]} == passed ]] || grep -qE 'FAILED|run by no stage' <<<"$text" ||
      whyFailed "$name"
  elif [[ ${state[$name]} == failed ]]; then
    echo
    echo "== $name: failed ($(logFile "$name"))"
    whyFailed "$name"
  fi
done
exit "$failed"
