#!/usr/bin/env bash
# The host's cost per message, against what it cannot go below. Run on demand, not a test:
#   bench/run.sh [ROUNDS]   (default 15 rounds)
#     HOST=path       measures another Linux build of the host (default: a plain Release build)
#     HOST_EXE=path   measures another Windows build (default: the windows preset's)
#     CORES=list      the cores the runs are pinned to, for taskset -c (default: the last two)
#     BRIDGE_CORE=n   the core the fast bridges are pinned to, one of its own (default: the one
#                     before CORES)
#     BATCH=n         starts of each command in one timed run (default 100; a tenth under Wine)
#     WINE=0          leaves out the Windows build under Wine
# Builds the host (a plain Release build, as a packager builds), and small static C programs that
# do only what the host cannot avoid: bench/manifest_floor.c reads the manifest beside itself and
# writes one framed answer, as a refused caller costs; bench/floor.c does the two loopback
# exchanges of a status request, reading each whole answer into memory. Each floor runs as the
# host does: copied into place (a program run from the file its linker has just written starts
# slower than a copy of the same bytes), and the refused caller is one with a wrong origin, whom
# the host refuses after reading its manifest. A bridge answers as fast as loopback allows with
# fixed answers (bench/fast_bridge.c, answers by bench/make-answers.py: a small status, 16 KiB to
# 1 MiB of catalogue entries, and 1 MiB of labels full of escapes and multi-byte text), on a core
# of its own.
#
# Every command runs once a round, in an order that rotates from round to round
# (bench/interleave.py), each run a batch of starts by one shell, which gives them their standard
# input. Printed: the ratios of the medians against the floors, with the goals; the peak resident
# memory on 1 MiB; the system calls of one run of each (strace -c); the JSON reader's throughput
# (build/bench/release/json/json_benchmark); and, with the Windows build under Wine, host.exe
# against the floor built as a Windows program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-15}
batch=${BATCH:-100}
cores=${CORES:-$(($(nproc) - 2)),$(($(nproc) - 1))}
bridgeCore=${BRIDGE_CORE:-$(($(nproc) - 3))}
[[ $(nproc) -ge 3 ]] || bridgeCore=0
[[ $(nproc) -ge 2 ]] || cores=0
./scripts/install-deps.sh build bench

out=$root/build/bench
release=$out/release
mkdir -p "$out"
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" --parallel "$(nproc)" --target brenvale-host json_benchmark >/dev/null
host=${HOST:-$release/host/brenvale-host}
cc -O2 -static -o "$out/floor" bench/floor.c
cc -O2 -static -o "$out/manifest_floor" bench/manifest_floor.c
cc -O2 -o "$out/fast_bridge" bench/fast_bridge.c
python3 bench/make-answers.py "$out/answers"

work=$(mktemp -d)
bridges=()
winePrefix=
cleanup() {
  for pid in "${bridges[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  # The bench's own Wine prefix only.
  [[ -n $winePrefix ]] && WINEPREFIX=$winePrefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

token=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
origin=chrome-extension://abcdefghijklmnopabcdefghijklmnop/
other=chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/
manifest() {  # the host manifest for a host at $1
  printf '{"name":"com.okomari.brenvale","description":"Brenvale","path":"%s","type":"stdio","allowed_origins":["%s"]}' \
    "$1" "$origin"
}
mkdir -p "$work/install" "$work/floors"
cp "$host" "$work/install/brenvale-host"
cp "$out/manifest_floor" "$work/install/"
cp "$out/floor" "$work/floors/"
manifest "$work/install/brenvale-host" > "$work/install/com.okomari.brenvale.json"
python3 -c 'import struct,sys; b=b"{\"mode\":\"public\",\"op\":\"status\"}"; sys.stdout.buffer.write(struct.pack("<I",len(b))+b)' \
  > "$work/status.frame"

# One fast bridge per answer, each with its own configuration folder for the host.
sizes=(small 16kib 128kib 512kib 1mib 1mib-text)
declare -A port
for answer in "${sizes[@]}"; do
  taskset -c "$bridgeCore" "$out/fast_bridge" "$out/answers/status-$answer.json" \
    "$out/answers/probe.json" "$work/$answer.port" &
  bridges+=($!)
  for _ in $(seq 100); do [[ -s $work/$answer.port ]] && break; sleep 0.02; done
  port[$answer]=$(cat "$work/$answer.port")
  mkdir -p "$work/$answer/Okomari Brenvale/Padlink"
  printf '{"version":1,"port":%s,"token":"%s"}' "${port[$answer]}" "$token" \
    > "$work/$answer/Okomari Brenvale/Padlink/public.json"
done

hostRun() {  # the host as the browser starts it, for a status request against bridge $1
  echo "cd $work/install && XDG_CONFIG_HOME=$work/$1 exec ./brenvale-host $origin < $work/status.frame"
}
floorRun() { echo "exec $work/floors/floor ${port[$1]} < $work/status.frame"; }
refusedRun() { echo "cd $work/install && exec ./brenvale-host $other < /dev/null"; }
manifestFloorRun() { echo "cd $work/install && exec ./manifest_floor $other < /dev/null"; }
batchOf() {  # $2 starts of command $1 by one shell, each a fork and exec of its own
  printf 'i=0; while [ $i -lt %d ]; do (%s) >/dev/null; i=$((i+1)); done' "$2" "$1"
}

# Each command once, checked, before anything is timed.
for answer in "${sizes[@]}"; do
  sh -c "$(hostRun "$answer")" > "$work/reply"
  reply=$(tail -c +5 "$work/reply" | cut -c 1-60)
  [[ $reply == '{"ok":true,"message":"Connected to Brenvale.","status":'* ]] ||
    { echo "bench: the host did not connect to the $answer bridge: $reply" >&2; exit 1; }
  sh -c "$(floorRun "$answer")" || { echo "bench: the floor failed against the $answer bridge" >&2; exit 1; }
done
sh -c "$(refusedRun)" > "$work/reply"
[[ $(tail -c +5 "$work/reply") == '{"ok":false,"message":"Extension is not registered for this host."}' ]] ||
  { echo "bench: the refused caller got: $(tail -c +5 "$work/reply")" >&2; exit 1; }
sh -c "$(manifestFloorRun)" > /dev/null || { echo "bench: the manifest floor failed" >&2; exit 1; }

commands=("manifest-floor=$(batchOf "$(manifestFloorRun)" "$batch")"
          "refused=$(batchOf "$(refusedRun)" "$batch")")
for answer in "${sizes[@]}"; do
  commands+=("floor-$answer=$(batchOf "$(floorRun "$answer")" "$batch")"
             "host-$answer=$(batchOf "$(hostRun "$answer")" "$batch")")
done
echo "bench: $rounds interleaved rounds of ${#commands[@]} commands, $batch starts each, on cores $cores, the bridges on core $bridgeCore"
taskset -c "$cores" python3 bench/interleave.py "$rounds" "$work/native.json" "${commands[@]}"

peak() {  # the largest of five runs' maximum resident set, in KiB: $1 the input, then the program
  local input=$1
  shift
  for _ in 1 2 3 4 5; do
    /usr/bin/time -v "$@" < "$input" 2>&1 >/dev/null | awk '/Maximum resident set size/ {print $6}'
  done | sort -n | tail -1
}
calls() {  # the system calls of one run (strace -c): $1 its input, then the program and arguments
  local input=$1
  shift
  strace -c -o "$work/strace" "$@" < "$input" > /dev/null 2>&1 || true
  awk '$NF == "total" {print $4}' "$work/strace"
}
hostCalls() { (cd "$work/install" && XDG_CONFIG_HOME=$work/$1 calls "$work/status.frame" ./brenvale-host "$origin"); }
floorCalls() { calls "$work/status.frame" "$work/floors/floor" "${port[$1]}"; }

hostPeak=$(cd "$work/install" && XDG_CONFIG_HOME=$work/1mib peak "$work/status.frame" ./brenvale-host "$origin")
floorPeak=$(peak "$work/status.frame" "$work/floors/floor" "${port[1mib]}")
python3 - "$work/native.json" "$rounds" "$batch" "$hostPeak" "$floorPeak" \
  "$(cd "$work/install" && calls /dev/null ./brenvale-host "$other")" \
  "$(cd "$work/install" && calls /dev/null ./manifest_floor "$other")" \
  "$(hostCalls small)" "$(floorCalls small)" "$(hostCalls 1mib)" "$(floorCalls 1mib)" <<'PY'
import json, statistics, sys
data = json.load(open(sys.argv[1]))["times"]
rounds, batch = int(sys.argv[2]), int(sys.argv[3])
peak_host, peak_floor = int(sys.argv[4]), int(sys.argv[5])
calls = [int(x) for x in sys.argv[6:12]]
median = {name: statistics.median(times) for name, times in data.items()}
rows = [("refused caller / manifest floor", "refused", "manifest-floor", 1.05),
        ("small status / floor", "host-small", "floor-small", 1.10),
        ("16 KiB status / floor", "host-16kib", "floor-16kib", None),
        ("128 KiB status / floor", "host-128kib", "floor-128kib", 1.15),
        ("512 KiB status / floor", "host-512kib", "floor-512kib", 1.10),
        ("1 MiB status / floor", "host-1mib", "floor-1mib", 1.0),
        ("1 MiB escaped text / floor", "host-1mib-text", "floor-1mib-text", 1.15)]
print(f"{'ratio of medians':34} {'ratio':>6}  {'goal':>6}  (per-round ratios: least - most)")
for name, a, b, goal in rows:
    ratio = median[a] / median[b]
    per_round = sorted(x / y for x, y in zip(data[a], data[b]))
    verdict = "" if goal is None else ("met" if ratio <= goal else "NOT MET")
    goal_text = "" if goal is None else f"<= {goal}"
    print(f"{name:34} {ratio:6.2f}  {goal_text:>6}  {verdict:8} ({per_round[0]:.2f} - {per_round[-1]:.2f})")
print("medians per start (ms):", ", ".join(f"{k} {v * 1000 / batch:.3f}" for k, v in median.items()))
print(f"peak resident memory, 1 MiB status: host {peak_host} KiB, floor {peak_floor} KiB "
      f"({'met' if peak_host <= peak_floor else 'NOT MET'}: goal host <= floor)")
for name, (host, floor) in zip(("refused caller", "small status", "1 MiB status"),
                               zip(calls[0::2], calls[1::2])):
    print(f"system calls, {name}: host {host}, floor {floor} "
          f"({'met' if host <= floor + 8 else 'NOT MET'}: goal host <= floor + 8)")
PY

echo "JSON reader throughput ($release/json/json_benchmark; goals >= 4 GB/s ASCII, >= 2 GB/s escapes):"
taskset -c "${cores%%,*}" "$release/json/json_benchmark" --benchmark_filter='Status' 2>/dev/null |
  awk '/bytes_per_second|B\/s/ {print "  " $0}'

# ---- the Windows build under Wine ----------------------------------------------------------------
if [[ ${WINE:-1} == 0 ]]; then exit 0; fi
if ! command -v wine >/dev/null || ! command -v x86_64-w64-mingw32-gcc-posix >/dev/null; then
  echo "bench: no Wine or MinGW-w64 (install-deps.sh windows): the Windows runs are left out"
  exit 0
fi
if [[ -z ${HOST_EXE:-} ]]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target brenvale-host >/dev/null
fi
x86_64-w64-mingw32-gcc-posix -O2 -static -o "$out/floor.exe" bench/floor.c -lws2_32
winePrefix=$out/wine
export WINEPREFIX=$winePrefix WINEDEBUG=-all
# As the test command does: one server for the whole run, without the AppData that Wine would put
# into every program's environment.
wineserver -k 2>/dev/null || true
wine wineboot --init >/dev/null 2>&1 || true
wineserver -w
wineserver -p
wine reg delete 'HKCU\Volatile Environment' /v APPDATA /f >/dev/null 2>&1 || true
mkdir -p "$work/windows"
cp "${HOST_EXE:-build/windows/host/brenvale-host.exe}" "$work/windows/brenvale-host.exe"
cp "$out/floor.exe" "$work/windows/floor.exe"
manifest brenvale-host.exe > "$work/windows/com.okomari.brenvale.json"
wineBatch=$(( batch / 10 > 0 ? batch / 10 : 1 ))
wineHostRun() {
  echo "cd $work/windows && AppData='$(winepath -w "$work/$1" 2>/dev/null)' exec wine ./brenvale-host.exe $origin < $work/status.frame"
}
wineFloorRun() { echo "exec wine $work/windows/floor.exe ${port[$1]} < $work/status.frame"; }
for answer in small 1mib; do
  sh -c "$(wineHostRun "$answer")" > "$work/reply" 2>/dev/null
  [[ $(tail -c +5 "$work/reply" | cut -c 1-48) == '{"ok":true,"message":"Connected to Brenvale.",'* ]] ||
    { echo "bench: host.exe did not connect to the $answer bridge" >&2; exit 1; }
done
wineCommands=()
for answer in small 1mib; do
  wineCommands+=("floor-$answer=$(batchOf "$(wineFloorRun "$answer")" "$wineBatch")"
                 "host-$answer=$(batchOf "$(wineHostRun "$answer")" "$wineBatch")")
done
echo "bench: under Wine, $rounds interleaved rounds, $wineBatch starts each"
taskset -c "$cores" python3 bench/interleave.py "$rounds" "$work/wine.json" "${wineCommands[@]}"
python3 - "$work/wine.json" "$wineBatch" <<'PY'
import json, statistics, sys
data = json.load(open(sys.argv[1]))["times"]
median = {name: statistics.median(times) for name, times in data.items()}
for size in ("small", "1mib"):
    ratio = median[f"host-{size}"] / median[f"floor-{size}"]
    print(f"under Wine, {size} status: host.exe / floor.exe {ratio:.2f}  <= 1.05  "
          f"{'met' if ratio <= 1.05 else 'NOT MET'}")
print("medians per start (ms):",
      ", ".join(f"{k} {v * 1000 / int(sys.argv[2]):.1f}" for k, v in median.items()))
PY
