#!/usr/bin/env bash
# Runs one libFuzzer harness for a few seconds on a scratch copy of its seed corpus.
# Usage: run-fuzzer.sh FUZZER SEED_DIR SECONDS [libFuzzer options...]
# Any finding (crash, sanitizer report, broken property, time-out) fails with libFuzzer's exit code.
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/artifacts"
# A small quarantine keeps the memory of a long run low: past half of -rss_limit_mb libFuzzer
# purges the allocator every second, and the runs then spend most of their time faulting pages in.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:malloc_context_size=0}
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$seeds"
