#!/usr/bin/env bash
# A throw-away primary, a synchronous streaming standby and a PgBouncer in transaction pooling mode,
# all on 127.0.0.1, for the pooling and fail-over tests and the load driver.
#   pg-pool.sh start DIR      primary in DIR/primary (scripts/pg-cluster.sh), a standby made by
#                             pg_basebackup in DIR/standby, PgBouncer in DIR/bouncer; prints
#                             NAME=URI lines (also kept in DIR/uris):
#                               PRIMARY_URI   the primary, superuser postgres (its password in PGPASSFILE)
#                               STANDBY_URI   the standby (read only until promoted)
#                               FAILOVER_URI  both hosts, target_session_attrs=read-write
#                               POOLED_URI    PgBouncer in front of the primary
#   pg-pool.sh failover DIR   stops the primary and promotes the standby
#   pg-pool.sh stop DIR       stops PgBouncer and both servers, each by its own PID; DIR stays
# Every operator logs in to PgBouncer and, through it, to the server as his own role. POOL_SIZE
# (default 250, below the primary's max_connections of 300) is the most server connections
# PgBouncer opens to the primary for all operators together (max_db_connections); each operator
# gets at most 2 at once. PgBouncer does not hand an idle server connection of one operator to
# another: a waiting operator waits until one is closed after server_idle_timeout (10 s). QUERY_TIMEOUT and IDLE_TRANSACTION_TIMEOUT (seconds, default
# 60) are the pooler's limits on a query and on an idle transaction. Loopback only, never for real data.
set -euo pipefail

usage() { echo "usage: $0 start|failover|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
pool_size=${POOL_SIZE:-250}
query_timeout=${QUERY_TIMEOUT:-60}
idle_transaction_timeout=${IDLE_TRANSACTION_TIMEOUT:-60}
for value in "$pool_size" "$query_timeout" "$idle_transaction_timeout"; do
  [[ $value =~ ^[0-9]+$ ]] && [ "$value" -ge 1 ] \
    || { echo "pg-pool: POOL_SIZE, QUERY_TIMEOUT and IDLE_TRANSACTION_TIMEOUT must be positive numbers" >&2; exit 2; }
done

pg_bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)}
bouncer=${PGBOUNCER:-$(command -v pgbouncer || echo /usr/sbin/pgbouncer)}
standby_name=varnholt_standby

source "$(dirname "$0")/pg-common.sh"

sql() { as_owner "$pg_bin/psql" -X -Atq -v ON_ERROR_STOP=1 "$@"; }

# PgBouncer's auth_query lookup (resources/server/pg-pooler.sql says what it gives away: only
# operators' SCRAM verifiers, to varnholt_pooler only). It also lets varnholt_pooler connect.
install_lookup() {
  sql "$1" <"$here/../resources/server/pg-pooler.sql" >/dev/null
}

pid_alive() { [ -f "$1" ] && kill -0 "$(head -n1 "$1")" 2>/dev/null; }

# After a start that failed: gives up (with the end of the log) when the port was kept from an
# earlier start, which clients know, or after a few tries; else the caller tries another port.
next_port_or_fail() {
  tries=$((tries + 1))
  if [ -f "$1" ] || [ $tries -ge 5 ]; then
    tail -n 20 "$2" >&2
    exit 1
  fi
}

# Starts PgBouncer on port $2 in front of the primary on port $1 (time zone $3); false when it
# does not come up, for instance because another process took the port meanwhile.
start_bouncer() {
  local port=$1 bouncer_port=$2 zone=$3
  local log="$dir/bouncer/pgbouncer.log" from=0 waited=0 news
  # The client's start-up "options" are not passed on by this PgBouncer version: the database
  # entry sets date style and time zone, and the operator roles' own defaults (set by the admin
  # command) the time limits, which the reset after every transaction brings back. The pooler's
  # own time-outs are the limits an operator cannot lift.
  as_owner tee "$dir/bouncer/pgbouncer.ini" >/dev/null <<EOF
[databases]
* = host=127.0.0.1 port=$port datestyle='ISO, YMD' timezone=$zone

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $bouncer_port
unix_socket_dir =
pidfile = $dir/bouncer/pgbouncer.pid
logfile = $dir/bouncer/pgbouncer.log
pool_mode = transaction
default_pool_size = 2
max_user_connections = 2
max_db_connections = $pool_size
max_client_conn = 2000
server_idle_timeout = 10
server_reset_query = DISCARD ALL
server_reset_query_always = 1
query_timeout = $query_timeout
idle_transaction_timeout = $idle_transaction_timeout
auth_type = scram-sha-256
auth_file = $dir/bouncer/userlist.txt
auth_user = varnholt_pooler
auth_query = select usename, passwd from public.varnholt_pool_lookup(\$1)
ignore_startup_parameters = options,extra_float_digits
server_login_retry = 1
log_connections = 0
log_disconnections = 0

[users]
varnholt_pooler = max_user_connections=4
EOF
  # The lookup role's password, made at the first start; only the pooler's own files hold it.
  as_owner sh -c 'umask 077; printf "\"varnholt_pooler\" \"%s\"\n" "$(cat "$1")" > "$2"' sh \
    "$dir/bouncer/pooler.secret" "$dir/bouncer/userlist.txt"
  [ -f "$log" ] && from=$(stat -c %s "$log")
  as_owner "$bouncer" -d -q "$dir/bouncer/pgbouncer.ini" || return 1
  while :; do
    news=$(tail -c +$((from + 1)) "$log" 2>/dev/null)
    [[ $news == *"process up"* ]] && return 0
    [[ $news == *FATAL* ]] && return 1
    waited=$((waited + 1))
    [ $waited -lt 200 ] || return 1
    sleep 0.05
  done
}

start() {
  local primary_uri port standby_port bouncer_port
  export PGPASSFILE=${PGPASSFILE:-$dir/pgpass}
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir"
  if pid_alive "$dir/primary/data/postmaster.pid"; then
    primary_uri=$(cat "$dir/primary/uri")
  else
    primary_uri=$("$here/pg-cluster.sh" start "$dir/primary")
  fi
  port=$(cat "$dir/primary/port")
  local admin="postgresql://postgres@127.0.0.1:$port"
  # Replication connections of the harness's superuser pass SCRAM like every other login.
  local hba="$dir/primary/data/pg_hba.conf"
  if ! grep -q '^host replication postgres' "$hba"; then
    { printf '%s\n' 'host replication postgres 127.0.0.1/32 scram-sha-256'
      grep -v 'varnholt_pool' "$hba"; } | as_owner tee "$hba.new" >/dev/null
    as_owner mv "$hba.new" "$hba"
    sql "$admin/postgres" -c "select pg_reload_conf()" >/dev/null
  fi
  # Room for every operator of the load driver on its own connection (the direct runs).
  if [ "$(sql "$admin/postgres" -c "show max_connections")" -lt 300 ]; then
    sql "$admin/postgres" -c "alter system set max_connections = 300" >/dev/null
    as_owner "$pg_bin/pg_ctl" -D "$dir/primary/data" -l "$dir/primary/server.log" -w -t 30 -m fast restart >/dev/null
  fi

  if [ ! -f "$dir/standby/data/PG_VERSION" ]; then
    mkdir -p "$dir/standby"
    [ "$(id -u)" -ne 0 ] || chown postgres: "$dir/standby"
    as_owner "$pg_bin/pg_basebackup" -d "$admin/postgres" -D "$dir/standby/data" -R -X stream -c fast \
      >"$dir/standby/basebackup.log" 2>&1 || { cat "$dir/standby/basebackup.log" >&2; exit 1; }
  fi
  standby_port=$(cat "$dir/standby/port" 2>/dev/null || free_port)
  local tries=0
  if ! pid_alive "$dir/standby/data/postmaster.pid"; then
    # Promoted, the standby must not wait for a standby of its own.
    until as_owner "$pg_bin/pg_ctl" -D "$dir/standby/data" -l "$dir/standby/server.log" -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -p $standby_port -c unix_socket_directories='' -c fsync=off -c cluster_name=$standby_name -c synchronous_standby_names=''" \
        start >/dev/null; do
      next_port_or_fail "$dir/standby/port" "$dir/standby/server.log"
      standby_port=$(free_port)
    done
  fi
  echo "$standby_port" | as_owner tee "$dir/standby/port" >/dev/null
  add_password_line "$standby_port" "$(as_owner cat "$dir/primary/superuser.secret")"   # a copy of the primary
  # Commits wait until the standby has the change.
  sql "$admin/postgres" -c "alter system set synchronous_standby_names = '$standby_name'" \
    -c "alter system set synchronous_commit = on" -c "select pg_reload_conf()" >/dev/null
  tries=0
  until [ "$(sql "$admin/postgres" -c "select sync_state from pg_stat_replication where application_name = '$standby_name'")" = sync ]; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "pg-pool: the standby does not replicate synchronously" >&2; exit 1; }
    sleep 0.1
  done

  # New databases (the tests make one each) get the lookup from template1. Written once the
  # standby is there: a commit waits for it.
  install_lookup "$admin/template1"
  install_lookup "$admin/varnholt_test"
  mkdir -p "$dir/bouncer"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir/bouncer"
  if [ ! -s "$dir/bouncer/pooler.secret" ]; then
    as_owner sh -c 'umask 077; head -c 24 /dev/urandom | base64 | tr -d "/+=" > "$1"' sh "$dir/bouncer/pooler.secret"
  fi
  # The password goes in as a psql variable, quoted by psql; the server keeps a SCRAM verifier.
  sql "$admin/postgres" -v secret="$(as_owner cat "$dir/bouncer/pooler.secret")" \
    <<<"alter role varnholt_pooler password :'secret';" >/dev/null

  bouncer_port=$(cat "$dir/bouncer/port" 2>/dev/null || free_port)
  local zone
  zone=${TZ:-$(readlink /etc/localtime 2>/dev/null | sed 's|.*/zoneinfo/||')}
  [[ $zone =~ ^[A-Za-z0-9_+./-]+$ ]] || zone=UTC
  if ! pid_alive "$dir/bouncer/pgbouncer.pid"; then
    tries=0
    until start_bouncer "$port" "$bouncer_port" "$zone"; do
      next_port_or_fail "$dir/bouncer/port" "$dir/bouncer/pgbouncer.log"
      bouncer_port=$(free_port)
    done
  fi
  echo "$bouncer_port" | as_owner tee "$dir/bouncer/port" >/dev/null

  as_owner tee "$dir/uris" <<EOF
PRIMARY_URI=$primary_uri
STANDBY_URI=postgresql://postgres@127.0.0.1:$standby_port/varnholt_test
FAILOVER_URI=postgresql://postgres@127.0.0.1:$port,127.0.0.1:$standby_port/varnholt_test?target_session_attrs=read-write
POOLED_URI=postgresql://postgres@127.0.0.1:$bouncer_port/varnholt_test
EOF
}

failover() {
  "$here/pg-cluster.sh" stop "$dir/primary"
  as_owner "$pg_bin/pg_ctl" -D "$dir/standby/data" -w -t 30 promote >/dev/null
}

stop() {
  local pidfile="$dir/bouncer/pgbouncer.pid"
  if pid_alive "$pidfile"; then
    local pid
    pid=$(head -n1 "$pidfile")
    kill "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  if [ -f "$dir/standby/data/PG_VERSION" ]; then
    as_owner "$pg_bin/pg_ctl" -D "$dir/standby/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  "$here/pg-cluster.sh" stop "$dir/primary"
}

case $action in
  start) start ;;
  failover) failover ;;
  stop) stop ;;
  *) usage ;;
esac
