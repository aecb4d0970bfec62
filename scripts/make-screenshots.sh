#!/usr/bin/env bash
# Makes the README's two screenshots again, from this tree, under Wine on a virtual X display:
#   docs/installer-finish.png   the Windows installer's finish page, gone through with the Enter
#                               key, with the bridge stand-in as Brenvale: the panel is ready
#   docs/check-console.png      `brenvale-register check --browser chrome` typed into a Windows
#                               console after that installation, when Chrome holds the panel
#                               from a store, under another id than the one the installer
#                               registered
# All of it runs in a fresh Wine prefix of its own in a folder under /tmp, with its own Wine
# server, X display and stand-in, which are stopped, and the folder removed, at the end. The
# test command does not run it.
#   scripts/make-screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh build windows screenshots

jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default --parallel "$jobs" --target brenvale-bridge-standin
cmake --preset windows >/dev/null
cmake --build --preset windows --parallel "$jobs"
setups=(build/windows/brenvale-host-*-windows-x64-setup.exe)
if [[ ${#setups[@]} -ne 1 || ! -f ${setups[0]} ]]; then
  echo "make-screenshots: expected one installer in build/windows, found: ${setups[*]}" >&2
  exit 1
fi
setup=${setups[0]}

work=$(mktemp -d /tmp/brenvale-screenshots.XXXXXX)
# The Windows user's name, and so the profile's folder, is the one Wine finds in USER.
export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8 USER=Streamer LOGNAME=Streamer
unset DISPLAY
profile=$WINEPREFIX/drive_c/users/$USER
roaming='C:\users\Streamer\AppData\Roaming'
local_data='C:\users\Streamer\AppData\Local'
xvfb_pid='' standin_pid='' setup_pid='' console_pid=''
cleanup() {
  local pid
  for pid in $setup_pid $console_pid; do kill "$pid" 2>/dev/null || true; done
  if [[ -n $standin_pid ]]; then kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true; fi
  if [[ -d $WINEPREFIX ]]; then wineserver -k >/dev/null 2>&1 </dev/null || true; fi
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Wine's output goes to a file: the services it starts would hold a pipe open.
quiet() { "$@" >>"$work/wine.log" 2>&1 </dev/null; }
fail() { echo "make-screenshots: $*; Wine's output was:" >&2; tail -n 20 "$work/wine.log" >&2; exit 1; }

# A display of its own: Xvfb takes a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display")
export DISPLAY

echo "make-screenshots: a Wine prefix in $WINEPREFIX, display $DISPLAY"
mkdir -p "$WINEPREFIX"
quiet wine wineboot --init || true
[[ -d $profile ]] || fail "Wine made no profile folder $profile"
# Wine draws the windows' frames itself, as Windows does, and places them with no window
# manager; a console shows all of check's lines for one browser at 80 columns.
quiet wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f
quiet wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
quiet wine reg add 'HKCU\Console' /v WindowSize /t REG_DWORD /d 0x001e0050 /f
quiet wine reg add 'HKCU\Console' /v ScreenBufferSize /t REG_DWORD /d 0x0bb80050 /f
# Wine's own fonts (Tahoma, and Marlett for the title bar's buttons), which Debian's Wine does
# not otherwise find.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
# As scripts/prepare-wine.sh: one server from now on, without the volatile AppData and
# LocalAppData it would give every program; the programs get them from the environment.
quiet wineserver -w
quiet wineserver -p
quiet wine reg delete 'HKCU\Volatile Environment' /v APPDATA /f || true
quiet wine reg delete 'HKCU\Volatile Environment' /v LOCALAPPDATA /f || true
as_user=(env "AppData=$roaming" "LocalAppData=$local_data")

"$root/build/default/tools/bridge-standin/brenvale-bridge-standin" --config-dir \
  "$profile/AppData/Roaming" --log "$work/requests.jsonl" --quiet >"$work/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/standin.log" && break; sleep 0.1; done
grep -q "listening on" "$work/standin.log" || fail "the stand-in did not start: $(cat "$work/standin.log")"

# The X window of the first visible Wine window whose title matches $1, once there is one.
window() {
  timeout 60 xdotool search --sync --onlyvisible --name "$1" | head -n 1 || true
}
# Waits until window $1 has shown the same for two seconds, but for a blinking caret: fewer
# than 300 pixels changed from one look to the next.
settle() {
  local changed same=0 deadline=$((SECONDS + 120))
  import -window "$1" "$work/then.png"
  while ((SECONDS < deadline)); do
    sleep 0.5
    import -window "$1" "$work/now.png"
    changed=$(compare -metric AE "$work/then.png" "$work/now.png" null: 2>&1) || true
    mv "$work/now.png" "$work/then.png"
    if [[ $changed =~ ^[0-9]+$ ]] && ((changed < 300)); then
      ((++same < 4)) || return 0
    else
      same=0
    fi
  done
  fail "window $1 went on changing"
}
# How many status requests the stand-in has had.
asked() {
  local n
  n=$(grep -c '"/v1/status"' "$work/requests.jsonl" 2>/dev/null) || true
  echo "${n:-0}"
}
# Waits until the stand-in has had more status requests than $1, and then until no
# brenvale-register.exe of this prefix runs: check has asked the host and has ended.
checked() {
  local deadline=$((SECONDS + 180)) pid running
  until (($(asked) > $1)); do
    ((SECONDS < deadline)) || fail "check never asked the stand-in for a status"
    sleep 0.2
  done
  while ((SECONDS < deadline)); do
    running=''
    for pid in $(pgrep -f 'brenvale-register\.exe' || true); do
      grep -qxzF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && running=1
    done
    [[ -z $running ]] && return 0
    sleep 0.2
  done
  fail "check did not end"
}
# Window $1 into docs/$2, small: no metadata, and as tightly packed as PNG allows.
capture() {
  mkdir -p docs
  import -window "$1" "$work/$2"
  optipng -quiet -o5 -strip all -out "docs/$2.new" "$work/$2"
  mv "docs/$2.new" "docs/$2"
  echo "make-screenshots: docs/$2, $(stat -c %s "docs/$2") bytes"
}

# The finish page: Enter on the welcome page and on the folder's; the wizard goes on to its
# finish page by itself once the files are in and check has run.
mkdir -p "$profile/Downloads"
cp "$setup" "$profile/Downloads/"
"${as_user[@]}" wine "C:\\users\\Streamer\\Downloads\\$(basename "$setup")" \
  >>"$work/wine.log" 2>&1 </dev/null &
setup_pid=$!
wizard=$(window '^Brenvale Browser Helper Setup')
[[ -n $wizard ]] || fail "the installer's wizard did not show"
settle "$wizard"
xdotool key Return
settle "$wizard"
before=$(asked)
xdotool key Return
checked "$before"
settle "$wizard"
capture "$wizard" installer-finish.png
xdotool key Return
wait "$setup_pid" || fail "the installer failed"
setup_pid=''

# Chrome's profile holds the panel as a store installs it, under an id of its own.
store_id=mfnkgadjpclhobleeohmjpkgogdfbjci
chrome="$profile/AppData/Local/Google/Chrome/User Data"
panel="$chrome/Default/Extensions/$store_id/1.2.0_0"
mkdir -p "$panel"
printf '%s\n' '{"manifest_version":3,"name":"Brenvale panel","version":"1.2.0","permissions":["nativeMessaging"],"background":{"service_worker":"panel.js"}}' >"$panel/manifest.json"
printf '%s\n' 'chrome.runtime.connectNative("com.okomari.brenvale");' >"$panel/panel.js"
printf '%s\n' "{\"extensions\":{\"settings\":{\"$store_id\":{\"location\":1,\"path\":\"$store_id\\\\1.2.0_0\"}}}}" >"$chrome/Default/Preferences"
printf '%s\n' '{"profile":{"info_cache":{"Default":{"name":"Streaming"}}}}' >"$chrome/Local State"

# The console: cmd.exe in the user's folder, and check typed as a user types it.
(cd "$profile" && exec "${as_user[@]}" wineconsole cmd >>"$work/wine.log" 2>&1 </dev/null) &
console_pid=$!
console=$(window 'cmd\.exe$')
[[ -n $console ]] || fail "the console did not show"
settle "$console"
for line in 'cd "%LOCALAPPDATA%\Programs\Brenvale Browser Helper"' cls; do
  xdotool type --delay 20 "$line"
  xdotool key Return
  settle "$console"
done
before=$(asked)
xdotool type --delay 20 'brenvale-register check --browser chrome'
xdotool key Return
checked "$before"
settle "$console"
capture "$console" check-console.png
xdotool type --delay 20 exit
xdotool key Return
wait "$console_pid" || true
console_pid=''
