#!/usr/bin/env bash
# Every test, set up from scratch on a fresh Debian 12 machine: the Linux build and its whole
# suite (unit tests, black-box tests of the host against the bridge stand-in, the registration
# tool, the browser end-to-end tests in Chromium, the checks of the sources' layers and of the
# installed files) and its packages; the same build under AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz targets (clang, libFuzzer, ASan and UBSan), each on its
# kept inputs and then fuzzing for a few seconds; the Windows build (cross-built with MinGW-w64, signed with a
# throw-away certificate) with its release zip and installer, the black-box, registration and
# installer tests run against it under Wine, and two more builds in other folders, compared byte
# for byte.
#
# The work is split into stages, each a preset of CMakePresets.json or a step on one, and a
# stage starts as soon as the stages it needs have passed: the two waits of the 310-second
# capture deadline, natively and under Wine, run beside each other and beside everything else.
# Each stage writes its own log into build/test-logs/; a line tells when one ends, a summary
# with the end of each failed stage's log comes last, and the exit status is 0 only when every
# stage passed.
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
# for a core behind a compiler, least of all under Wine on a small machine.
background() { nice -n 10 "$@"; }

build() {
  cmake --preset "$1" "${@:2}"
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

# Wine puts its own AppData and LocalAppData into every program's environment from volatile
# registry values, rebuilt whenever the Wine server starts. Keep one server running for the
# whole run and drop the values, so that the folders each case sets are the ones the programs
# see.
prepare_wine() {
  # A server that an interrupted run left behind would be waited for forever below.
  wineserver -k 2>/dev/null || true
  wine wineboot --init || true
  wineserver -w
  wineserver -p
  wine reg delete 'HKCU\Volatile Environment' /v APPDATA /f || true
  wine reg delete 'HKCU\Volatile Environment' /v LOCALAPPDATA /f || true
}

# ---- the stages -------------------------------------------------------------------------------

declare -a order=()
declare -A needs=() command=() state=() begun=() took=() pid=()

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
stage prefix:wine     ""               prepare_wine
stage capture:default "build:default"  ctest --preset default -R CaptureDeadline -j 4
stage test:default    "build:default"  ctest --preset default -E CaptureDeadline -j "$test_jobs"
stage package:default "build:default"  package default tgz deb
# Once the default build has ended, which the long waits need first: on few cores the
# sanitizer build then takes the time that they wait.
stage build:sanitize  "~build:default" build sanitize
stage test:sanitize   "build:sanitize" ctest --preset sanitize -j "$test_jobs"
stage package:windows "build:windows"  package windows zip
stage build:previous  "build:windows"  build_previous
stage capture:wine    "$wine_needs"    ctest --preset wine -R CaptureDeadline -j 4
# The timed cases under Wine are the most easily starved: they run after the native suites, and
# the fuzz build and the second Windows builds after them. On many cores this order costs
# nothing, since all of it ends within the capture waits.
stage test:wine       "$wine_needs ~test:default ~test:sanitize" \
  ctest --preset wine -E 'CaptureDeadline|^installer\.' -j "$wine_jobs"
# The installer's tests make Wine prefixes of their own, which takes every core for a while.
stage test:installer  "$wine_needs ~test:wine" ctest --preset wine -R '^installer\.' -j 2
stage build:fuzz      "~build:sanitize ~test:wine ~test:installer" build fuzz
stage test:fuzz       "build:fuzz"     background ctest --preset fuzz --parallel "$jobs"
# Two more Windows builds.
stage reproducible    "build:windows ~test:wine ~test:installer" background ./scripts/check-reproducible.sh "${sign[@]}"

# ---- running them -----------------------------------------------------------------------------

logFile() { echo "$logs/${1//:/-}.log"; }

# Each stage runs in a process group of its own, so that an interrupted run ends each one whole,
# by its own id.
set -m
stopStages() {
  local name
  for name in "${order[@]}"; do
    [[ ${state[$name]} == running ]] && kill -TERM -- "-${pid[$name]}" 2>/dev/null || true
  done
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
  echo "== $name: started"
  (eval "${command[$name]}") >"$(logFile "$name")" 2>&1 </dev/null &
  pid[$name]=$!
}

mkdir -p "$logs"
rm -f "$logs"/*.log
started=$SECONDS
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
          echo "== $name: skipped, $need did not pass"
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
  status=0
  wait -n -p ended "${running[@]}" || status=$?
  for name in "${order[@]}"; do
    [[ ${state[$name]} == running && ${pid[$name]} == "$ended" ]] || continue
    took[$name]=$((SECONDS - begun[$name]))
    if [[ $status -eq 0 ]]; then state[$name]=passed; else state[$name]=failed; fi
    echo "== $name: ${state[$name]} in ${took[$name]} s ($(logFile "$name"))"
  done
done

echo
echo "== Summary: $((SECONDS - started)) s in all"
failed=0
for name in "${order[@]}"; do
  log=$(logFile "$name")
  [[ -e $log ]] || log=
  printf '  %-16s %-8s %6s  %s\n' "$name" "${state[$name]}" "${took[$name]:+${took[$name]} s}" "$log"
  [[ ${state[$name]} == passed ]] || failed=1
done
for name in "${order[@]}"; do
  [[ ${state[$name]} == failed ]] || continue
  echo
  echo "== $name: the end of $(logFile "$name")"
  tail -n 40 "$(logFile "$name")"
done
exit "$failed"
