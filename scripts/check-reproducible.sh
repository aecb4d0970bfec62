#!/usr/bin/env bash
# Builds the Windows product twice from copies of this tree, in two folders of different names,
# the second started a few seconds after the first, and compares the exes, the zip and the
# installer byte for byte. Arguments are passed to both configure steps (the signing
# certificate, for instance). Prints the SHA-256 of each file; exits 1 when any differs.
#   scripts/check-reproducible.sh [--against DIR] [-DNAME=VALUE]...
# --against DIR: one side is the Windows build already made in DIR from this tree, as it is now,
# with the same arguments and its zip (cpack --preset windows); only the other side is built,
# in another folder and minutes later. The test command does this with build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
against=
if [[ ${1:-} == --against ]]; then
  against=$(realpath "$2")
  shift 2
fi
work=$root/build/reproducible
rm -rf "$work"
mkdir -p "$work"
# As a release is built: the time of the last commit, unless a source date is given.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315619200)}
export SOURCE_DATE_EPOCH
# Every object compiled here, none taken from a cache that another folder filled.
export CCACHE_DISABLE=1

trees=("$work/first" "$work/second tree, elsewhere")
jobs=$(( $(nproc) > 3 ? $(nproc) / 2 : 2 ))
[[ -n $against ]] && jobs=$(nproc)
build() {
  local tree=$1
  shift
  mkdir -p "$tree"
  # The files git knows of, as they are now (changes not yet committed included).
  git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "$tree"
  (cd "$tree" && cmake --preset windows "$@" && cmake --build --preset windows --parallel "$jobs" &&
    cpack --preset windows) >"$tree.log" 2>&1 || { echo "build in $tree failed: $tree.log"; return 1; }
}
if [[ -n $against ]]; then
  first=$against
  build "${trees[1]}" "$@"
else
  first=${trees[0]}/build/windows
  build "${trees[0]}" "$@" &
  firstBuild=$!
  sleep 3
  build "${trees[1]}" "$@" &
  secondBuild=$!
  wait "$firstBuild"
  wait "$secondBuild"
fi

version=$(sed -n 's/^project(brenvale_host VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
different=0
for file in host/brenvale-host.exe register/brenvale-register.exe \
    "brenvale-host-$version-windows-x64.zip" "brenvale-host-$version-windows-x64-setup.exe"; do
  a=$first/$file
  b=${trees[1]}/build/windows/$file
  if cmp -s "$a" "$b"; then
    echo "same: $(sha256sum "$a" | cut -d' ' -f1)  $file"
  else
    echo "DIFFERENT: $file"
    different=1
  fi
done
exit $different
