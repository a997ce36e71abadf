#!/usr/bin/env bash
# How long operators wait at an automatic fail-over: on a pair of scripts/pg-ha.sh, RUNS times
# (default 10) the primary node is lost (its pg_autoctl and its postmaster killed with SIGKILL)
# while a client writes through the URI naming both nodes (target_session_attrs=read-write); the
# figure is the time from the kill to the client's first successful write. The lost node is
# started again and rejoins as secondary before the next run. Prints each run, the median and the
# maximum in seconds.
#   bench/Server/failover-wait.sh [RUNS]
set -euo pipefail

runs=${1:-10}
[[ $runs =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] || { echo "usage: $0 [RUNS]" >&2; exit 2; }
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
dir=$(mktemp -d)
export PGPASSFILE=$dir/pgpass
cleanup() { "$scripts/pg-ha.sh" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"; }
trap cleanup EXIT

"$scripts/pg-ha.sh" start "$dir" >/dev/null
uri=$(sed -n 's/^FAILOVER_URI=//p' "$dir/uris")
client() { psql -X -Atq -v ON_ERROR_STOP=1 "$uri" "$@"; }
client -c "create table if not exists failover_wait (run integer, at timestamp default clock_timestamp())"

waits=()
for run in $(seq "$runs"); do
  primary=$("$scripts/pg-ha.sh" status "$dir" | sed -n 's/^PRIMARY=//p')
  [ -n "$primary" ] || { echo "no primary before run $run" >&2; exit 1; }
  supervisor=$(head -n1 "$dir/autoctl/run/pg_autoctl$dir/$primary/data/pg_autoctl.pid")
  postmaster=$(head -n1 "$dir/$primary/data/postmaster.pid")
  # Writes go on until the kill.
  ( while client -c "insert into failover_wait (run) values ($run)" 2>/dev/null; do :; done ) &
  writer=$!
  sleep 1
  start=$(date +%s%N)
  kill -KILL -- "-$(ps -o pgid= -p "$supervisor" | tr -d ' ')" "$postmaster" 2>/dev/null || true
  wait "$writer" || true
  until client -c "insert into failover_wait (run) values ($run)" 2>/dev/null; do sleep 0.1; done
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  waits+=("$ms")
  printf 'run %2d: %s lost, %d.%03d s\n' "$run" "$primary" $((ms / 1000)) $((ms % 1000))
  "$scripts/pg-ha.sh" start "$dir" >/dev/null   # the lost node rejoins as secondary
done

sorted=($(printf '%s\n' "${waits[@]}" | sort -n))
n=${#sorted[@]}
if [ $((n % 2)) -eq 1 ]; then median=${sorted[$((n / 2))]}; else median=$(( (sorted[n / 2 - 1] + sorted[n / 2]) / 2 )); fi
max=${sorted[$((n - 1))]}
printf 'median %d.%03d s, max %d.%03d s over %d runs\n' $((median / 1000)) $((median % 1000)) $((max / 1000)) $((max % 1000)) "$n"
