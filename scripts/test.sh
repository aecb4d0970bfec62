#!/usr/bin/env bash
# Every test, set up from scratch on a fresh Debian 12 machine:
#   1. the Linux build and its whole suite: unit tests, black-box tests of the host against the
#      bridge stand-in, the registration tool, the browser end-to-end tests in Chromium and the
#      checks of the sources' layers and of the installed files; then the Linux packages;
#   2. the same build under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the Windows build (cross-built with MinGW-w64, signed with a throw-away certificate) with
#      its release zip and installer, and the black-box, registration and installer tests run
#      against it under Wine; then two more builds in other folders, compared byte for byte.
# Each step is a preset of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh build package browser windows

jobs=$(nproc)
# Deadline cases mostly wait, so run more of them at once than there are cores.
test_jobs=$((jobs < 4 ? 8 : jobs * 2))

build() {
  echo "== $1: configure and build"
  cmake --preset "$1" "${@:2}" >/dev/null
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
build windows "${sign[@]}"
package windows zip
# An older version's installer, for the upgrade test.
echo "== windows-previous: configure and build the installer of version 0.9.0"
cmake --preset windows -B build/windows-previous -DBRENVALE_VERSION=0.9.0 >/dev/null
cmake --build build/windows-previous --parallel "$jobs" --target brenvale-installer
echo "== windows: test under Wine"
# The same prefix as the wine test preset's.
export WINEPREFIX=$root/build/wine WINEDEBUG=-all
wine wineboot --init >/dev/null 2>&1 || true
wineserver -w
# Wine puts its own AppData into every program's environment from a volatile registry value,
# rebuilt whenever the Wine server starts. Keep one server running for the whole run and drop
# the value, so that the AppData each case sets is the one the host sees.
wineserver -p
# The installer tests' prefixes have servers of their own, stopped by the tests unless a test
# was killed.
stop_wine() {
  local prefix
  wineserver -k 2>/dev/null || true
  for prefix in "$root"/build/default/tests/installer/*/prefix; do
    [[ -d $prefix ]] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
}
trap stop_wine EXIT
wine reg delete 'HKCU\Volatile Environment' /v APPDATA /f >/dev/null 2>&1 || true
ctest --preset wine --parallel "$test_jobs"

echo "== windows: reproducible"
./scripts/check-reproducible.sh "${sign[@]}"
