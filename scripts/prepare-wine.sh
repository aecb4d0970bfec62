#!/usr/bin/env bash
# Makes the Wine prefix that the wine test preset uses (build/wine, or WINEPREFIX) ready for the
# tests and leaves its Wine server running, so that the preset can run on its own:
#   scripts/prepare-wine.sh && ctest --preset wine
# scripts/test.sh runs it as its stage prefix:wine. Wine's own output goes to LOG (default
# build/wine-prepare.log), never to a pipe: the server it starts would hold that pipe open.
#   scripts/prepare-wine.sh [LOG]
#
# Wine puts its own AppData and LocalAppData into every program's environment from volatile
# registry values, rebuilt whenever the Wine server starts. One server is kept running, and the
# values dropped, so that the folders each case sets are the ones the programs see. Stop the server, when done, with
# `WINEPREFIX=<the prefix> wineserver -k`.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine} WINEDEBUG=${WINEDEBUG:--all}
log=${1:-$PWD/build/wine-prepare.log}
mkdir -p "$(dirname "$log")" "$(dirname "$WINEPREFIX")"
: >"$log"
step() {
  echo "prepare-wine: $*"
  echo "== $*" >>"$log"
  "$@" >>"$log" 2>&1 </dev/null
}

echo "prepare-wine: prefix $WINEPREFIX, Wine's output in $log"
# A server that an interrupted run left behind would be waited for forever below.
step wineserver -k || true
step wine wineboot --init || true
# Debian's wine64 has no 32-bit half (wine32:i386), so wineboot cannot start the 32-bit
# rundll32 that registers the prefix's 32-bit side: "failed to open
# L"C:\\windows\\syswow64\\rundll32.exe": c0000135" (a DLL not found). Every program tested here
# is 64-bit, so the prefix serves them whole.
if grep -q 'syswow64\\\\rundll32.exe": c0000135' "$log"; then
  echo "(harmless: the prefix's 32-bit side is not set up, without wine32; every program tested is 64-bit)" >>"$log"
fi
step wineserver -w
step wineserver -p
step wine reg delete 'HKCU\Volatile Environment' /v APPDATA /f || true
step wine reg delete 'HKCU\Volatile Environment' /v LOCALAPPDATA /f || true
echo "prepare-wine: ready; the Wine server stays running"
