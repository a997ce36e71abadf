#!/usr/bin/env bash
# Builds the Debian package varnholt-ol from a build folder (default: build) and checks it with
# lintian when that is installed. Prints the path of the .deb on the last line.
#   scripts/package.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >&2
deb=$(ls "$build"/package/varnholt-ol_*.deb)
if command -v lintian >/dev/null; then
  # Errors fail the package; warnings are shown.
  lintian --fail-on error "$deb" >&2
fi
echo "$deb"
