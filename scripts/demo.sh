#!/usr/bin/env bash
# The host at work, set up from scratch on a fresh Debian 12 machine: builds the host and the
# bridge stand-in, starts the stand-in with a temporary configuration directory, installs the
# host beside its manifest and sends it a status request and two actions as a browser would.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh build demo

cmake --preset default >/dev/null
cmake --build --preset default --parallel "$(nproc)" --target brenvale-host brenvale-bridge-standin
build=$root/build/default

work=$(mktemp -d)
standin_pid=
cleanup() {
  if [[ -n $standin_pid ]]; then kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The extension's id is made up; the manifest beside the host allows exactly its origin.
origin=chrome-extension://abcdefghijklmnopabcdefghijklmnop/
mkdir -p "$work/install" "$work/config"
cp "$build/host/brenvale-host" "$work/install/"
cat > "$work/install/com.okomari.brenvale.json" <<MANIFEST
{
  "name": "com.okomari.brenvale",
  "description": "Brenvale stream control",
  "path": "$work/install/brenvale-host",
  "type": "stdio",
  "allowed_origins": ["$origin"]
}
MANIFEST

"$build/tools/bridge-standin/brenvale-bridge-standin" --config-dir "$work/config" >"$work/standin.log" &
standin_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/standin.log" 2>/dev/null && break; sleep 0.05; done
head -n 2 "$work/standin.log"
echo

send() {
  XDG_CONFIG_HOME=$work/config "$root/scripts/send-message.py" \
    --host "$work/install/brenvale-host" --origin "$origin" "$1"
  echo
}
send '{"mode":"public","op":"status"}'
send '{"mode":"public","op":"action","id":"obs-clip"}'
send '{"mode":"public","op":"action","id":"sound:no-such-pad"}'

echo "What the bridge stand-in saw (token masked):"
tail -n +3 "$work/standin.log"
