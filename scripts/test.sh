#!/usr/bin/env bash
# Builds and runs every test: once in a normal build, once built with ASan + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A throw-away PostgreSQL cluster for the server tests, stopped and removed on exit.
pg_test_dir=$(mktemp -d)
trap 'scripts/pg-cluster.sh stop "$pg_test_dir"; rm -rf "$pg_test_dir"' EXIT
# The clusters' superuser passwords (this one's and those the tests start themselves).
export PGPASSFILE="$pg_test_dir/pgpass"
VARNHOLT_TEST_PG_URI="$(scripts/pg-cluster.sh start "$pg_test_dir")"
export VARNHOLT_TEST_PG_URI

cmake --preset normal
cmake --build --preset normal
# The Debian package of this build (lintian-checked), run installed by tests/Installed.
scripts/package.sh build
VARNHOLT_REQUIRE_PACKAGE=1 ctest --preset normal

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

# libFuzzer harnesses: a short run of each on its seed corpus (docs/developing.md has the long run).
cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz
