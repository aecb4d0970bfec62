#!/usr/bin/env bash
# Long fuzzing runs, beyond the few seconds of the test command: the fuzz targets named (all
# by default) at once, each as one libFuzzer job for SECONDS, starting from its kept inputs and
# from what earlier runs found, which is kept in build/fuzz-runs/TARGET/corpus. Each target's
# log, and any crash, go to build/fuzz-runs/TARGET/; a crash is then worth keeping in the
# target's regressions/ folder. Builds the fuzz preset first.
#   scripts/fuzz.sh SECONDS [TARGET...]      e.g. scripts/fuzz.sh 1800 request_frame descriptor
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:?usage: fuzz.sh SECONDS [TARGET...]}
shift
./scripts/install-deps.sh build fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc)" >/dev/null

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=($(awk '!/^#/ && NF { print $1 }' fuzz/targets.txt))
fi

# clang 16's sanitizers look for their symbolizer beside clang 16; Debian may have another.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[[ -n ${ASAN_SYMBOLIZER_PATH:-} || -z $symbolizer ]] || export ASAN_SYMBOLIZER_PATH=$symbolizer
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

pids=()
for target in "${targets[@]}"; do
  max_len=$(awk -v target="$target" '!/^#/ && $1 == target { print $2 }' fuzz/targets.txt)
  [[ -n $max_len ]] || { echo "fuzz.sh: unknown target '$target'" >&2; exit 2; }
  run=build/fuzz-runs/$target
  mkdir -p "$run/corpus"
  kept=("$root/fuzz/$target/corpus")
  [[ -d fuzz/$target/regressions ]] && kept+=("$root/fuzz/$target/regressions")
  # One job, in its own folder, where libFuzzer leaves its log (fuzz-0.log).
  (cd "$run" && exec "$root/build/sanitize/fuzz/fuzz_$target" -jobs=1 -max_total_time="$seconds" \
     -max_len="$max_len" -timeout=30 -print_final_stats=1 -artifact_prefix="$root/$run/" \
     "$root/$run/corpus" "${kept[@]}" >/dev/null 2>&1) &
  pids+=($!)
  echo "fuzz_$target: pid $!, log $run/fuzz-0.log"
done

status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do
  echo "== $target"
  grep -E "^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)" \
    "build/fuzz-runs/$target/fuzz-0.log" || true
  ls build/fuzz-runs/$target/crash-* build/fuzz-runs/$target/leak-* \
    build/fuzz-runs/$target/timeout-* build/fuzz-runs/$target/oom-* 2>/dev/null || true
done
exit $status
