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

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
# The Debian package of this build (lintian-checked), run installed by tests/Installed.
scripts/package.sh build
VARNHOLT_REQUIRE_PACKAGE=1 ctest --test-dir build --output-on-failure -j2

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNHOLT_SANITIZE=ON -DVARNHOLT_BUILD_BENCH=OFF
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure -j2

# libFuzzer harnesses: a short run of each on its seed corpus (fuzz/README.md has the long run).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLT_FUZZ=ON \
  -DVARNHOLT_BUILD_TESTS=OFF -DVARNHOLT_BUILD_BENCH=OFF
cmake --build build-fuzz -j2 --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -j2
