#!/usr/bin/env bash
# Builds the program and starts it from its program folder (build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLT_BUILD_TESTS=OFF -DVARNHOLT_BUILD_BENCH=OFF
cmake --build build -j2
exec build/bin/VarnholtOL "$@"
