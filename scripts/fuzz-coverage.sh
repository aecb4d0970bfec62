#!/usr/bin/env bash
# The product's lines and branches that the fuzz targets' inputs reach: builds the targets with
# clang's source-based coverage into build/fuzz-coverage, runs each once over its kept inputs
# and over what scripts/fuzz.sh found (build/fuzz-runs/TARGET/corpus), and prints llvm-cov's
# report for each target and for all of them together.
#   scripts/fuzz-coverage.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh build fuzz
out=build/fuzz-coverage
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
  "-DCMAKE_CXX_FLAGS=-stdlib=libc++ -fprofile-instr-generate -fcoverage-mapping" \
  "-DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -fprofile-instr-generate" \
  -DBRENVALE_FUZZ=ON -DBRENVALE_TOOLS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build "$out" --parallel "$(nproc)" >/dev/null

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=($(awk '!/^#/ && NF { print $1 }' fuzz/targets.txt))
fi
# Only the product: not the targets, the tests' oracle or the libraries.
ignore='(/usr/|/fuzz/|/tests/)'
rm -rf "$out/profiles"
mkdir -p "$out/profiles"
objects=()
for target in "${targets[@]}"; do
  inputs=("fuzz/$target/corpus")
  [[ -d fuzz/$target/regressions ]] && inputs+=("fuzz/$target/regressions")
  [[ -d build/fuzz-runs/$target/corpus ]] && inputs+=("build/fuzz-runs/$target/corpus")
  LLVM_PROFILE_FILE="$root/$out/profiles/$target.profraw" \
    "$out/fuzz/fuzz_$target" -runs=0 "${inputs[@]}" >/dev/null 2>&1
  llvm-profdata-16 merge -o "$out/profiles/$target.profdata" "$out/profiles/$target.profraw"
  echo "== $target"
  llvm-cov-16 report "$out/fuzz/fuzz_$target" -instr-profile="$out/profiles/$target.profdata" \
    -ignore-filename-regex="$ignore" | sed -n '1,2p;/\.cc /p;/\.h /p;$p'
  objects+=(-object "$out/fuzz/fuzz_$target")
done
if [[ ${#targets[@]} -gt 1 ]]; then
  llvm-profdata-16 merge -o "$out/profiles/all.profdata" "$out"/profiles/*.profraw
  echo "== all targets"
  llvm-cov-16 report "${objects[@]:1}" -instr-profile="$out/profiles/all.profdata" \
    -ignore-filename-regex="$ignore"
fi
