#!/usr/bin/env bash
# Builds the program and starts it from its program folder (build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset run
cmake --build --preset run
exec build/bin/VarnholtOL "$@"
