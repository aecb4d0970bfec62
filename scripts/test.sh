#!/usr/bin/env bash
# Every test, set up from scratch on a fresh Debian 12 machine: configure, build and run the
# whole suite, then the same again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh build

jobs=$(nproc)
for preset in default sanitize; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$jobs"
  echo "== ${preset}: test"
  # Deadline cases mostly wait, so run more of them at once than there are cores.
  ctest --preset "$preset" --parallel $((jobs < 4 ? 8 : jobs * 2))
done
