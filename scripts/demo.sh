#!/usr/bin/env bash
# The host at work, set up from scratch on a fresh Debian 12 machine: builds the host, the
# registration tool and the bridge stand-in, installs the host in a temporary folder and
# registers it with the tool for the sample panel extension, starts the stand-in in a temporary
# configuration directory, lets the tool check the whole chain, and sends the host a status
# request and two actions as a browser would.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh build demo

cmake --preset default >/dev/null
cmake --build --preset default --parallel "$(nproc)" \
  --target brenvale-host brenvale-register brenvale-bridge-standin
build=$root/build/default

work=$(mktemp -d)
standin_pid=
cleanup() {
  if [[ -n $standin_pid ]]; then kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The sample panel's id (tests/browser/extension): the manifest beside the host admits exactly
# its origin. The configuration directory stands in for the user's: the registration goes below
# it, as for a browser of this user, and the stand-in's descriptor too, where the host looks.
id=baphkhondnblkkiianealiggnimmcmip
origin=chrome-extension://$id/
mkdir -p "$work/install" "$work/config"
cp "$build/host/brenvale-host" "$build/register/brenvale-register" "$work/install/"
export XDG_CONFIG_HOME=$work/config HOME=$work
"$work/install/brenvale-register" install --extension-id "$id" --browser chromium
echo

"$build/tools/bridge-standin/brenvale-bridge-standin" --config-dir "$work/config" >"$work/standin.log" &
standin_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/standin.log" 2>/dev/null && break; sleep 0.05; done
head -n 2 "$work/standin.log"
echo

"$work/install/brenvale-register" check --browser chromium
echo

send() {
  "$root/scripts/send-message.py" --host "$work/install/brenvale-host" --origin "$origin" "$1"
  echo
}
send '{"mode":"public","op":"status"}'
send '{"mode":"public","op":"action","id":"obs-clip"}'
send '{"mode":"public","op":"action","id":"sound:no-such-pad"}'

echo "What the bridge stand-in saw (token masked):"
tail -n +3 "$work/standin.log"
