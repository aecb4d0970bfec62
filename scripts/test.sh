#!/usr/bin/env bash
# Every test, set up from scratch on a fresh Debian 12 machine:
#   1. the Linux build and its whole suite: unit tests, black-box tests of the host against the
#      bridge stand-in, the registration tool, and the browser end-to-end tests in Chromium;
#   2. the same build under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the Windows build (cross-built with MinGW-w64, with its release archive), and the
#      black-box and registration tests run against the .exe files under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh build package browser windows

jobs=$(nproc)
# Deadline cases mostly wait, so run more of them at once than there are cores.
test_jobs=$((jobs < 4 ? 8 : jobs * 2))

build() {
  echo "== $1: configure and build"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" --parallel "$jobs"
}

build default
echo "== default: test"
ctest --preset default --parallel "$test_jobs"
echo "== default: packages"
rm -f build/default/brenvale-host*.tar.gz build/default/brenvale-host*.deb
cpack --preset default >/dev/null
./scripts/check-package.py tgz build/default/brenvale-host-*-linux-x64.tar.gz
./scripts/check-package.py deb build/default/brenvale-host_*_amd64.deb

build sanitize
echo "== sanitize: test"
ctest --preset sanitize --parallel "$test_jobs"

build windows
rm -f build/windows/brenvale-host*.zip
cpack --preset windows >/dev/null
./scripts/check-package.py zip build/windows/brenvale-host-*-windows-x64.zip
echo "== windows: test under Wine"
export WINEPREFIX=$root/build/wine WINEDEBUG=-all
wine wineboot --init >/dev/null 2>&1 || true
wineserver -w
# Wine puts its own AppData into every program's environment from a volatile registry value,
# rebuilt whenever the Wine server starts. Keep one server running for the whole run and drop
# the value, so that the AppData each case sets is the one the host sees.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine reg delete 'HKCU\Volatile Environment' /v APPDATA /f >/dev/null 2>&1 || true
BRENVALE_HOST_EXE=$root/build/windows/host/brenvale-host.exe BRENVALE_HOST_LAUNCHER=wine \
BRENVALE_REGISTER_EXE=$root/build/windows/register/brenvale-register.exe \
  ctest --test-dir build/default --output-on-failure --parallel "$test_jobs" \
    --tests-regex '^(blackbox\.|Wine\.)'
