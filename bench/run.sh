#!/usr/bin/env bash
# The host's cost per message, against what it cannot go below. Run on demand, not a test:
#   bench/run.sh [ROUNDS]   (default 9 rounds; HOST=path measures another build of the host)
# Builds the host (default preset), a small static C program that does only the two loopback
# exchanges of a status request (bench/floor.c) and a fast local bridge with fixed answers
# (bench/fast_bridge.c), then compares medians of whole runs with hyperfine, side by side in
# each round (the status requests in batches of 100 runs started by one shell):
#   - a refused caller (a well-formed origin that the manifest does not allow) with /bin/true;
#   - a status request against the fast bridge with the floor, for a small answer and for one
#     of 1 MiB (two catalogues of many thousand entries);
# and prints the ratios of the medians, the peak memory of the 1 MiB run (/usr/bin/time -v) and
# the JSON reader's throughput (build/default/json/json_benchmark). Timings on a shared machine
# are noisy: rounds are short, so that the commands compared in one see the same load, and
# every round is printed, with the median of the rounds' ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-9}
./scripts/install-deps.sh build bench

cmake --preset default >/dev/null
cmake --build --preset default --parallel "$(nproc)" --target brenvale-host json_benchmark >/dev/null
host=${HOST:-$root/build/default/host/brenvale-host}
out=$root/build/bench
mkdir -p "$out"
cc -O2 -static -o "$out/floor" bench/floor.c
cc -O2 -o "$out/fast_bridge" bench/fast_bridge.c
python3 bench/make-answers.py "$out/answers"

work=$(mktemp -d)
bridges=()
cleanup() {
  for pid in "${bridges[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

token=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
origin=chrome-extension://abcdefghijklmnopabcdefghijklmnop/
other=chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/
mkdir -p "$work/install"
cp "$host" "$work/install/brenvale-host"
printf '{"name":"com.okomari.brenvale","description":"Brenvale","path":"%s","type":"stdio","allowed_origins":["%s"]}' \
  "$work/install/brenvale-host" "$origin" > "$work/install/com.okomari.brenvale.json"
python3 -c 'import struct,sys; b=b"{\"mode\":\"public\",\"op\":\"status\"}"; sys.stdout.buffer.write(struct.pack("<I",len(b))+b)' \
  > "$work/status.frame"

# One fast bridge per answer, each with its own configuration folder for the host.
declare -A port
for answer in small 1mib; do
  "$out/fast_bridge" "$out/answers/status-$answer.json" "$out/answers/probe.json" "$work/$answer.port" &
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
floorRun() {
  echo "exec $out/floor ${port[$1]} < $work/status.frame"
}
# $batch starts of a command by one shell, each a fork and exec as hyperfine's own, so that the
# request can be given on standard input without timing a shell's start-up for each.
batch=100
batchOf() {
  printf "sh -c 'i=0; while [ \$i -lt %d ]; do (%s) >/dev/null; i=\$((i+1)); done'" "$batch" "$1"
}

# Each command once, checked, before anything is timed.
for answer in small 1mib; do
  sh -c "$(hostRun "$answer")" > "$work/reply"
  reply=$(tail -c +5 "$work/reply" | cut -c 1-60)
  [[ $reply == '{"ok":true,"message":"Connected to Brenvale.","status":'* ]] ||
    { echo "bench: the host did not connect to the $answer bridge: $reply" >&2; exit 1; }
  sh -c "$(floorRun "$answer")" || { echo "bench: the floor failed against the $answer bridge" >&2; exit 1; }
done
(cd "$work/install" && ./brenvale-host "$other" </dev/null) > "$work/reply"
reply=$(tail -c +5 "$work/reply")
[[ $reply == '{"ok":false,"message":"Extension is not registered for this host."}' ]] ||
  { echo "bench: the refused caller got: $reply" >&2; exit 1; }

# Medians of one hyperfine export per start ($2 starts a run), by command name.
medians() {
  python3 -c 'import json,sys; [print(r["command"], r["median"] / int(sys.argv[2])) for r in json.load(open(sys.argv[1]))["results"]]' "$1" "$2"
}

for round in $(seq "$rounds"); do
  # Neither reads its standard input: started directly.
  hyperfine -N --warmup 20 --runs 300 --export-json "$work/start-$round.json" \
    --command-name true /bin/true \
    --command-name refused "$work/install/brenvale-host $other" >/dev/null
  hyperfine -N --warmup 1 --runs 5 --export-json "$work/status-$round.json" \
    --command-name floor-small "$(batchOf "$(floorRun small)")" \
    --command-name host-small "$(batchOf "$(hostRun small)")" \
    --command-name floor-1mib "$(batchOf "$(floorRun 1mib)")" \
    --command-name host-1mib "$(batchOf "$(hostRun 1mib)")" >/dev/null
  { medians "$work/start-$round.json" 1; medians "$work/status-$round.json" "$batch"; } \
    > "$work/medians-$round"
done

peak() {  # the largest of five runs' maximum resident set, in KiB
  for _ in 1 2 3 4 5; do
    /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk '/Maximum resident set size/ {print $6}'
  done | sort -n | tail -1
}
peakHost=$(peak "$(hostRun 1mib)")
peakFloor=$(peak "$(floorRun 1mib)")

python3 - "$work" "$rounds" "$peakHost" "$peakFloor" <<'PY'
import statistics, sys
work, rounds, peak_host, peak_floor = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rows = [("refused caller / /bin/true", "refused", "true", 1.0),
        ("small status / floor", "host-small", "floor-small", 1.2),
        ("1 MiB status / floor", "host-1mib", "floor-1mib", 1.5)]
per_round = []
for r in range(1, rounds + 1):
    with open(f"{work}/medians-{r}") as f:
        per_round.append({k: float(v) for k, v in (line.split() for line in f)})
print(f"{'':28}" + "".join(f"  round {r + 1:<3}" for r in range(rounds)) + "   median  goal")
for name, a, b, goal in rows:
    ratios = [m[a] / m[b] for m in per_round]
    mid = statistics.median(ratios)
    print(f"{name:28}" + "".join(f"  {x:9.2f}" for x in ratios)
          + f"  {mid:7.2f}  <= {goal}  {'met' if mid <= goal else 'NOT MET'}")
print("medians (ms), last round:", ", ".join(f"{k} {v * 1000:.3f}" for k, v in per_round[-1].items()))
print(f"peak resident memory, 1 MiB status: host {peak_host / 1024:.1f} MiB (goal <= 4 MiB, "
      f"{'met' if peak_host <= 4096 else 'NOT MET'}), floor {peak_floor / 1024:.1f} MiB")
PY

echo "JSON reader throughput (build/default/json/json_benchmark):"
"$root/build/default/json/json_benchmark" --benchmark_filter='Status' 2>/dev/null |
  awk '/bytes_per_second|B\/s/ {print "  " $0}'
