#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs, when they are missing.
#   install-deps.sh build     compilers, ccache, CMake, Ninja, Boost, GoogleTest
#   install-deps.sh demo      what the demo needs beyond the build
#   install-deps.sh package   what the .deb needs: its dependency list, its manual page, lintian
#   install-deps.sh windows   the MinGW-w64 cross-compiler, Wine, and what makes, signs and
#                             checks the installer
#   install-deps.sh browser   Chromium, and Python for the script that drives it
#   install-deps.sh bench     what bench/run.sh needs: time, strace, Google Benchmark
#   install-deps.sh fuzz      clang 16 with libc++, its sanitizer and libFuzzer runtimes and tools,
#                             and GoogleTest's sources: the sanitize build, which holds the fuzz
#                             targets, builds GoogleTest with libc++
#   install-deps.sh screenshots  what scripts/make-screenshots.sh needs beside the windows
#                             group: a virtual X display, keys pressed on it, the capture, Wine's
#                             fonts
set -euo pipefail

declare -A groups=(
  [build]="build-essential ccache cmake ninja-build libboost1.81-dev libboost-json1.81-dev libgtest-dev"
  [demo]="python3"
  [package]="dpkg-dev file help2man lintian"
  [windows]="g++-mingw-w64-x86-64-posix wine wine64 nsis osslsigncode openssl python3"
  [browser]="chromium python3"
  [bench]="time strace python3 libbenchmark-dev"
  [fuzz]="clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev llvm-16 googletest"
  [screenshots]="xvfb xdotool imagemagick optipng fonts-wine"
)

wanted=()
for group in "$@"; do
  [[ -n "${groups[$group]:-}" ]] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
  for package in ${groups[$group]}; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      wanted+=("$package")
    fi
  done
done
[[ ${#wanted[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${wanted[*]}"
if [[ $(id -u) -eq 0 ]]; then
  apt=(apt-get)
elif command -v sudo >/dev/null; then
  apt=(sudo apt-get)
else
  echo "install-deps: run as root, or install: ${wanted[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${wanted[@]}"
