#!/usr/bin/env bash
# Every test, set up from scratch on a fresh Debian 12 machine:
#   1. the Linux build and its whole suite: unit tests, black-box tests of the host against the
#      bridge stand-in, the registration tool, the browser end-to-end tests in Chromium and the
#      checks of the sources' layers and of the installed files; then the Linux packages;
#   2. the same build under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the fuzz targets (clang, libFuzzer, ASan and UBSan), each on its kept inputs and then
#      fuzzing for a few seconds;
#   4. the Windows build (cross-built with MinGW-w64) with its release zip, and the black-box
#      and registration tests run against the .exe files under Wine.
# Each step is a preset of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh build package browser windows fuzz

jobs=$(nproc)
# Deadline cases mostly wait, so run more of them at once than there are cores.
test_jobs=$((jobs < 4 ? 8 : jobs * 2))

build() {
  echo "== $1: configure and build"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" --parallel "$jobs"
}

# Makes the packages of a build and compares each kind with the files it must hold.
declare -A extension=([tgz]=tar.gz [deb]=deb [zip]=zip)
package() {
  local preset=$1 kind
  shift
  echo "== $preset: packages"
  rm -f "build/$preset"/brenvale-host[-_]*.{tar.gz,deb,zip}
  cpack --preset "$preset" >/dev/null
  for kind in "$@"; do
    ./scripts/check-package.py "$kind" "build/$preset"/brenvale-host[-_]*."${extension[$kind]}"
  done
}

build default
echo "== default: test"
ctest --preset default --parallel "$test_jobs"
package default tgz deb

build sanitize
echo "== sanitize: test"
ctest --preset sanitize --parallel "$test_jobs"

build fuzz
echo "== fuzz: kept inputs, then fresh fuzzing"
ctest --preset fuzz --parallel "$jobs"

build windows
package windows zip
echo "== windows: test under Wine"
# The same prefix as the wine test preset's.
export WINEPREFIX=$root/build/wine WINEDEBUG=-all
wine wineboot --init >/dev/null 2>&1 || true
wineserver -w
# Wine puts its own AppData into every program's environment from a volatile registry value,
# rebuilt whenever the Wine server starts. Keep one server running for the whole run and drop
# the value, so that the AppData each case sets is the one the host sees.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine reg delete 'HKCU\Volatile Environment' /v APPDATA /f >/dev/null 2>&1 || true
ctest --preset wine --parallel "$test_jobs"
