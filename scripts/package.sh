#!/usr/bin/env bash
# Builds the Debian package varnholt-ol from a configured build folder (default: build-package,
# configured with the "package" preset when new) and checks it with lintian when that is
# installed. Prints the path of the .deb on the last line.
#   scripts/package.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" != build-package ]; then
    echo "$build is no configured build folder" >&2
    exit 2
  fi
  cmake --preset package >&2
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
