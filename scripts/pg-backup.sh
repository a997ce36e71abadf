#!/usr/bin/env bash
# Backups with point-in-time restore (pgBackRest) of a cluster made by scripts/pg-cluster.sh.
#   pg-backup.sh setup DIR     writes DIR/pgbackrest.conf (repository DIR/backrest/repo, stanza
#                              varnholt), turns WAL archiving on, restarts the cluster through
#                              pg-cluster.sh, creates the stanza and checks that archiving works
#   pg-backup.sh full DIR      a full backup
#   pg-backup.sh incr DIR      an incremental backup (a full one when there is none yet)
#   pg-backup.sh check DIR     forces a WAL switch and checks that the segment reaches the repository
#   pg-backup.sh info DIR      the backups and the WAL range of the repository
#   pg-backup.sh restore DIR TARGET_TIME NEWDIR [PORT]
#                              restores the cluster as it was at TARGET_TIME (a PostgreSQL time
#                              stamp, with its zone: select clock_timestamp()) into NEWDIR/data,
#                              starts it on 127.0.0.1 (PORT or a free port), waits until it is
#                              promoted and prints its URI (also in NEWDIR/uri). The restored
#                              server does not archive into DIR's repository. NEWDIR is laid out as
#                              pg-cluster.sh lays out DIR: stop it with pg-cluster.sh stop NEWDIR.
# Full backups keep two (repo1-retention-full): with a full one a week, two weeks of restore points.
# pgBackRest runs as the cluster's owner (the 'postgres' system user when run as root); its logs and
# locks stay under DIR/backrest. It reaches the server over TCP on 127.0.0.1 with the superuser's
# password from PGPASSFILE (default DIR/pgpass), as pg-cluster.sh does.
set -euo pipefail

usage() {
  echo "usage: $0 setup|full|incr|check|info DIR" >&2
  echo "       $0 restore DIR TARGET_TIME NEWDIR [PORT]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
action=$1
[ -d "$2" ] || { echo "pg-backup: no cluster folder $2" >&2; exit 1; }
dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
stanza=varnholt
conf="$dir/pgbackrest.conf"

pg_bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)}
[ -x "$pg_bin/pg_ctl" ] || { echo "pg-backup: no PostgreSQL server binaries found (set PG_BIN)" >&2; exit 1; }
command -v pgbackrest >/dev/null || { echo "pg-backup: pgbackrest is not installed" >&2; exit 1; }

source "$here/pg-common.sh"

export PGPASSFILE=${PGPASSFILE:-$dir/pgpass}

cluster_port() {
  [ -s "$dir/port" ] && [ -f "$dir/data/PG_VERSION" ] \
    || { echo "pg-backup: $dir holds no cluster of pg-cluster.sh" >&2; exit 1; }
  cat "$dir/port"
}

need_conf() {
  [ -f "$conf" ] || { echo "pg-backup: $dir has no backups set up (run: $0 setup $dir)" >&2; exit 1; }
}

sql() { as_owner "$pg_bin/psql" -X -Atq -v ON_ERROR_STOP=1 "$@"; }

# The server runs without a Unix socket: pgBackRest's libpq connects over TCP (PGHOST).
backrest() {
  as_owner env PGHOST=127.0.0.1 pgbackrest --config="$conf" --stanza="$stanza" "$@"
}

write_conf() {
  local port=$1
  as_owner mkdir -p "$dir/backrest/repo" "$dir/backrest/log" "$dir/backrest/lock"
  as_owner tee "$conf" >/dev/null <<EOF
[global]
repo1-path=$dir/backrest/repo
repo1-retention-full=2
log-path=$dir/backrest/log
lock-path=$dir/backrest/lock
log-level-console=warn
log-level-file=info
compress-type=zst
start-fast=y

[$stanza]
pg1-path=$dir/data
pg1-port=$port
pg1-user=postgres
EOF
}

setup() {
  local port admin command
  port=$(cluster_port)
  write_conf "$port"
  admin="postgresql://postgres@127.0.0.1:$port/postgres"
  # %p is relative to the data folder, where the server runs the command.
  command="pgbackrest --config=\"$conf\" --stanza=$stanza archive-push %p"
  if [ "$(sql "$admin" -c "show archive_mode")" != on ] || [ "$(sql "$admin" -c "show archive_command")" != "$command" ]; then
    sql "$admin" -v command="$command" <<<"alter system set archive_mode = 'on'; alter system set archive_command = :'command';"
    "$here/pg-cluster.sh" stop "$dir"
    "$here/pg-cluster.sh" start "$dir" >/dev/null
    [ "$(cat "$dir/port")" = "$port" ] || write_conf "$(cat "$dir/port")"
  fi
  backrest stanza-create
  backrest check
  echo "pg-backup: $dir is archived to $dir/backrest/repo (stanza $stanza)"
}

restore() {
  [ $# -ge 2 ] && [ $# -le 3 ] || usage
  local target=$1 newdir=$2 port=${3:-}
  need_conf
  [ -z "$port" ] || [[ $port =~ ^[0-9]+$ ]] || { echo "pg-backup: PORT must be a number" >&2; exit 2; }
  mkdir -p "$newdir"
  newdir=$(cd "$newdir" && pwd)
  [ ! -e "$newdir/data" ] || { echo "pg-backup: $newdir/data exists; restore into a new folder" >&2; exit 1; }
  [ "$(id -u)" -ne 0 ] || chown postgres: "$newdir"
  as_owner sh -c 'umask 077; mkdir "$1"' sh "$newdir/data"
  # Archiving off: the copy must not write its own timeline into this cluster's repository.
  backrest --pg1-path="$newdir/data" --type=time --target="$target" --target-action=promote \
    --archive-mode=off restore
  as_owner cp "$dir/superuser.secret" "$newdir/superuser.secret"
  [ -n "$port" ] || port=$(free_port)
  as_owner "$pg_bin/pg_ctl" -D "$newdir/data" -l "$newdir/server.log" -w -t 120 \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories='' -c fsync=off" start >/dev/null \
    || { tail -n 20 "$newdir/server.log" >&2; exit 1; }
  echo "$port" | as_owner tee "$newdir/port" >/dev/null
  add_password_line "$port" "$(as_owner cat "$dir/superuser.secret")"
  local admin="postgresql://postgres@127.0.0.1:$port/postgres" waited=0
  # Replay ends at the first commit after the target; then the server is promoted and writable.
  until [ "$(sql "$admin" -c "select pg_is_in_recovery()" 2>/dev/null)" = f ]; do
    waited=$((waited + 1))
    if [ $waited -ge 1200 ] || [ ! -f "$newdir/data/postmaster.pid" ]; then
      echo "pg-backup: the restored server did not finish recovery" >&2
      tail -n 20 "$newdir/server.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  local uri="postgresql://postgres@127.0.0.1:$port/varnholt_test"
  echo "$uri" | as_owner tee "$newdir/uri" >/dev/null
  echo "$uri"
}

case $action in
  setup) [ $# -eq 2 ] || usage; setup ;;
  full) [ $# -eq 2 ] || usage; need_conf; backrest --type=full backup ;;
  incr) [ $# -eq 2 ] || usage; need_conf; backrest --type=incr backup ;;
  check) [ $# -eq 2 ] || usage; need_conf; backrest check ;;
  info) [ $# -eq 2 ] || usage; need_conf; backrest info ;;
  restore) shift 2; restore "$@" ;;
  *) usage ;;
esac
