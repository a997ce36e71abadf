#!/usr/bin/env bash
# A throw-away highly available pair with automatic fail-over (pg_auto_failover), all on 127.0.0.1:
# a monitor and two data nodes with synchronous replication, each run by its own `pg_autoctl run`.
#   pg-ha.sh start DIR    makes (first time) and starts whatever of DIR/monitor, DIR/node1 and
#                         DIR/node2 is not running, waits until one node is primary and the other
#                         its synchronous secondary, and prints NAME=URI lines (also in DIR/uris):
#                           NODE1_URI, NODE2_URI  each node, superuser postgres (password in PGPASSFILE)
#                           FAILOVER_URI          both nodes, target_session_attrs=read-write
#                         A node that was stopped or lost rejoins as secondary (pg_rewind).
#   pg-ha.sh status DIR   one line per node: NODE name port reported-state goal-state health
#                         (health 1: the monitor reaches it), then PRIMARY=name when there is one
#   pg-ha.sh stop DIR     stops the nodes and the monitor (pg_autoctl stop, then by PID); DIR stays
# Every role passes SCRAM-SHA-256, no `trust` line. The superuser postgres has one random password
# on all three servers (DIR/superuser.secret; a line per port goes into PGPASSFILE, default
# DIR/pgpass). The monitor's login autoctl_node and the nodes' pgautofailover_monitor and
# pgautofailover_replicator get random passwords of their own, kept only in DIR/autoctl/pgpass,
# which the pg_autoctl processes (and the servers they start) read; none is in a configuration
# file, a URI or a log. pg_autoctl keeps its state under DIR/autoctl (XDG_* folders), never in a home.
# The monitor's timers are short so that a lost primary is replaced within seconds (docs/server.md,
# fail-over). Run as root, everything runs as the 'postgres' system user. Never for real data.
set -euo pipefail

usage() { echo "usage: $0 start|stop|status DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

pg_bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)}
[ -x "$pg_bin/pg_ctl" ] || { echo "pg-ha: no PostgreSQL server binaries found (set PG_BIN)" >&2; exit 1; }
autoctl_bin=${PG_AUTOCTL:-$(command -v pg_autoctl || echo /usr/bin/pg_autoctl)}
[ -x "$autoctl_bin" ] || { echo "pg-ha: pg_autoctl is not installed (Debian: pg-auto-failover-cli)" >&2; exit 1; }

source "$here/pg-common.sh"
export PGPASSFILE=${PGPASSFILE:-$dir/pgpass}

nodes=(node1 node2)
state="$dir/autoctl"

# pg_autoctl with its state under DIR and the internal roles' passwords from its own file.
autoctl() {
  as_owner env HOME="$state" XDG_CONFIG_HOME="$state/config" XDG_DATA_HOME="$state/data" \
    XDG_RUNTIME_DIR="$state/run" PGPASSFILE="$state/pgpass" PGHOST=127.0.0.1 PATH="$pg_bin:/usr/bin:/bin" \
    "$autoctl_bin" "$@"
}

sql() { as_owner "$pg_bin/psql" -X -Atq -v ON_ERROR_STOP=1 "$@"; }
monitor_sql() { sql "postgresql://postgres@127.0.0.1:$(cat "$dir/monitor/port")/pg_auto_failover" "$@"; }

# A random password in $1, made once, readable by the clusters' owner alone.
make_secret() {
  [ -s "$1" ] || as_owner sh -c 'umask 077; head -c 24 /dev/urandom | base64 | tr -d "/+=" > "$1"' sh "$1"
}

pid_alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }
supervisor_pid() {
  local file
  file=$(autoctl show file --pid --pgdata "$dir/$1/data" 2>/dev/null) || return 0
  as_owner cat "$file" 2>/dev/null | head -n1 || true
}
postmaster_pid() { as_owner head -n1 "$dir/$1/data/postmaster.pid" 2>/dev/null || true; }

# A new data folder for the monitor or the first node, made by initdb like pg-cluster.sh's (SCRAM
# for everyone, the superuser's password from the start) before pg_autoctl adopts it. Settings in
# postgresql.auto.conf come after pg_autoctl's own file, so they win.
init_cluster() {
  local data=$1
  as_owner "$pg_bin/initdb" -D "$data" --auth=scram-sha-256 --pwfile="$dir/superuser.secret" --username=postgres \
    --encoding=UTF8 --locale=C.UTF-8 >"$(dirname "$data")/initdb.log" 2>&1 \
    || { cat "$(dirname "$data")/initdb.log" >&2; exit 1; }
  printf '%s\n' 'host all all 127.0.0.1/32 scram-sha-256' \
    'host replication pgautofailover_replicator 127.0.0.1/32 scram-sha-256' | as_owner tee "$data/pg_hba.conf" >/dev/null
  as_owner tee -a "$data/postgresql.auto.conf" >/dev/null <<EOF
unix_socket_directories = ''
listen_addresses = '127.0.0.1'
shared_buffers = '128MB'
fsync = off
password_encryption = 'scram-sha-256'
EOF
  # A data node as pg-server-setup.sh sets a server up (refused logins wait), with room for the
  # load driver's operators; a primary notices a lost standby within 5 s.
  [ "$2" = node ] || return 0
  as_owner tee -a "$data/postgresql.auto.conf" >/dev/null <<EOF
shared_preload_libraries = 'auth_delay'
auth_delay.milliseconds = ${PG_AUTH_DELAY_MS:-100}
max_connections = 300
wal_sender_timeout = '5s'
EOF
}

# Starts `pg_autoctl run` for $1 unless it runs; its log is DIR/$1/autoctl.log.
run_service() {
  local name=$1 pid
  pid=$(supervisor_pid "$name")
  pid_alive "$pid" && return 0
  # Its own session: the test kills a node's whole process group, as a lost machine would.
  as_owner env HOME="$state" XDG_CONFIG_HOME="$state/config" XDG_DATA_HOME="$state/data" \
    XDG_RUNTIME_DIR="$state/run" PGPASSFILE="$state/pgpass" PGHOST=127.0.0.1 PATH="$pg_bin:/usr/bin:/bin" \
    setsid "$autoctl_bin" run --pgdata "$dir/$name/data" </dev/null >>"$dir/$name/autoctl.log" 2>&1 &
  for _ in $(seq 200); do
    pid=$(supervisor_pid "$name")
    pid_alive "$pid" && return 0
    sleep 0.05
  done
  tail -n 20 "$dir/$name/autoctl.log" >&2
  exit 1
}

# Waits until the monitor lists the nodes $1 with reported state equal to goal state, all healthy,
# one of them primary.
wait_pair() {
  local expected=$1 seen deadline=$((SECONDS + 120))
  while :; do
    seen=$(monitor_sql -c "select count(*) filter (where reportedstate = goalstate and health = 1
                                                    and reportedstate in ('single', 'primary', 'secondary'))
                                  || ' ' || count(*) filter (where reportedstate in ('single', 'primary'))
                           from pgautofailover.node" 2>/dev/null || true)
    [ "$seen" = "$expected 1" ] && return 0
    [ $SECONDS -lt $deadline ] || { echo "pg-ha: the nodes did not become healthy"; status; exit 1; } >&2
    sleep 0.1
  done
}

start_monitor() {
  local data="$dir/monitor/data" port
  mkdir -p "$dir/monitor"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir/monitor"
  if [ ! -f "$data/PG_VERSION" ]; then
    init_cluster "$data" monitor
    port=$(free_port)
    echo "$port" | as_owner tee "$dir/monitor/port" >/dev/null
    autoctl create monitor --pgdata "$data" --pgctl "$pg_bin/pg_ctl" --pgport "$port" --hostname 127.0.0.1 \
      --skip-pg-hba --no-ssl >>"$dir/monitor/autoctl.log" 2>&1 \
      || { tail -n 20 "$dir/monitor/autoctl.log" >&2; exit 1; }
    autoctl config set --pgdata "$data" postgresql.listen_addresses 127.0.0.1 >/dev/null
  fi
  port=$(cat "$dir/monitor/port")
  add_password_line "$port" "$(as_owner cat "$dir/superuser.secret")"
  run_service monitor
  local tries=0
  until monitor_sql -c "select 1" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 300 ] || { tail -n 20 "$dir/monitor/autoctl.log" >&2; exit 1; }
    sleep 0.1
  done
  # Passwords go in as psql variables, quoted by psql; the server keeps SCRAM verifiers.
  # pg_autoctl logs DDL: not these statements.
  monitor_sql -v secret="$(as_owner cat "$dir/secrets/autoctl_node")" \
    <<<"set log_statement = 'none'; alter role autoctl_node password :'secret';" >/dev/null
  # How fast a lost primary is replaced (defaults 5 s, 5 s, 2, 2 s, 20 s, 30 s): a health check
  # every second with a one-second connect limit, a node is unhealthy when checks fail and its
  # keeper has not reported for 5 s, and the old primary gets 10 s to stop before the secondary is
  # promoted (each keeper gives up as primary after 5 s without monitor and standby, so it has).
  monitor_sql >/dev/null <<'EOF'
alter system set pgautofailover.health_check_period = 1000;
alter system set pgautofailover.health_check_timeout = 1000;
alter system set pgautofailover.health_check_max_retries = 2;
alter system set pgautofailover.health_check_retry_delay = 500;
alter system set pgautofailover.node_considered_unhealthy_timeout = 5000;
alter system set pgautofailover.primary_demote_timeout = 10000;
select pg_reload_conf();
EOF
}

# A primary that was lost without shutting down must replay its WAL before pg_rewind. pg_autoctl
# would start it for that without TCP, and these servers have no Unix socket, so the start fails
# and the node stays demoted; a single-user run (as pg_rewind itself does) replays it and shuts
# down cleanly, reachable by no one. A lost standby ("in archive recovery") needs none.
recover_crashed() {
  local data=$1
  [ -f "$data/PG_VERSION" ] && ! pid_alive "$(as_owner head -n1 "$data/postmaster.pid" 2>/dev/null || true)" || return 0
  as_owner "$pg_bin/pg_controldata" -D "$data" 2>/dev/null | grep -q '^Database cluster state: *in production$' || return 0
  as_owner "$pg_bin/postgres" --single -D "$data" -c listen_addresses= -c unix_socket_directories= \
    -c synchronous_standby_names= postgres </dev/null >>"$(dirname "$data")/recovery.log" 2>&1 \
    || { tail -n 20 "$(dirname "$data")/recovery.log" >&2; exit 1; }
}

# Makes (first time) and runs data node $1; node1 adopts a new cluster, node2 is copied from the
# primary by pg_autoctl (pg_basebackup as pgautofailover_replicator).
start_node() {
  local name=$1 data="$dir/$1/data" port
  mkdir -p "$dir/$name"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir/$name"
  if [ ! -s "$dir/$name/port" ]; then
    free_port | as_owner tee "$dir/$name/port" >/dev/null
  fi
  port=$(cat "$dir/$name/port")
  add_password_line "$port" "$(as_owner cat "$dir/superuser.secret")"
  local config
  config=$(autoctl show file --config --pgdata "$data" 2>/dev/null || true)
  if [ -z "$config" ] || ! as_owner test -s "$config"; then
    [ "$name" != node1 ] || [ -f "$data/PG_VERSION" ] || init_cluster "$data" node
    autoctl create postgres --pgdata "$data" --pgctl "$pg_bin/pg_ctl" --pghost 127.0.0.1 --pgport "$port" \
      --listen 127.0.0.1 --username postgres --dbname varnholt_test --name "$name" --hostname 127.0.0.1 \
      --monitor "postgresql://autoctl_node@127.0.0.1:$(cat "$dir/monitor/port")/pg_auto_failover?sslmode=disable" \
      --skip-pg-hba --no-ssl >>"$dir/$name/autoctl.log" 2>&1 \
      || { tail -n 20 "$dir/$name/autoctl.log" >&2; exit 1; }
    # A primary cut off from the monitor and its standby stops after 5 s (default 20 s), before
    # the monitor's primary_demote_timeout lets the standby take over.
    autoctl config set --pgdata "$data" timeout.network_partition_timeout 5 >/dev/null
  fi
  recover_crashed "$data"
  run_service "$name"
}

# The nodes' internal roles, made by pg_autoctl on the first primary, get their passwords there;
# a standby has them by replication.
set_node_passwords() {
  local uri="postgresql://postgres@127.0.0.1:$(cat "$dir/node1/port")/postgres"
  local tries=0
  until [ "$(sql "$uri" -c "select count(*) from pg_roles where rolname in ('pgautofailover_monitor', 'pgautofailover_replicator')" 2>/dev/null)" = 2 ]; do
    tries=$((tries + 1))
    [ $tries -lt 600 ] || { tail -n 20 "$dir/node1/autoctl.log" >&2; exit 1; }
    sleep 0.1
  done
  sql "$uri" -v monitor="$(as_owner cat "$dir/secrets/pgautofailover_monitor")" \
    -v replicator="$(as_owner cat "$dir/secrets/pgautofailover_replicator")" >/dev/null <<'EOF'
set log_statement = 'none';
alter role pgautofailover_monitor password :'monitor';
alter role pgautofailover_replicator password :'replicator';
EOF
}

start() {
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir"
  as_owner mkdir -p -m 700 "$dir/secrets" "$dir/run" "$state" "$state/run"
  make_secret "$dir/superuser.secret"
  local role
  for role in autoctl_node pgautofailover_monitor pgautofailover_replicator; do
    make_secret "$dir/secrets/$role"
  done
  # The pg_autoctl processes' own password file: every internal role on every port of 127.0.0.1.
  as_owner sh -c 'umask 077; d=$1; {
      for host in 127.0.0.1 localhost; do
        printf "%s:*:*:postgres:%s\n" "$host" "$(cat "$d/superuser.secret")"
        for role in autoctl_node pgautofailover_monitor pgautofailover_replicator; do
          printf "%s:*:*:%s:%s\n" "$host" "$role" "$(cat "$d/secrets/$role")"
        done
      done; } > "$d/autoctl/pgpass"' sh "$dir"

  start_monitor
  local first_time=0
  [ -f "$dir/node1/data/PG_VERSION" ] || first_time=1
  start_node node1
  if [ $first_time = 1 ]; then
    set_node_passwords
    wait_pair 1
  fi
  start_node node2
  wait_pair 2

  local p1 p2
  p1=$(cat "$dir/node1/port")
  p2=$(cat "$dir/node2/port")
  as_owner tee "$dir/uris" <<EOF
NODE1_URI=postgresql://postgres@127.0.0.1:$p1/varnholt_test
NODE2_URI=postgresql://postgres@127.0.0.1:$p2/varnholt_test
FAILOVER_URI=postgresql://postgres@127.0.0.1:$p1,127.0.0.1:$p2/varnholt_test?target_session_attrs=read-write
EOF
}

status() {
  [ -s "$dir/monitor/port" ] || { echo "pg-ha: $dir holds no pair of pg-ha.sh" >&2; exit 1; }
  monitor_sql -F ' ' -c "select 'NODE', nodename, nodeport, reportedstate, goalstate, health
                         from pgautofailover.node order by nodename" \
    -c "select 'PRIMARY=' || nodename from pgautofailover.node
        where reportedstate = 'primary' and goalstate = 'primary' or reportedstate = 'wait_primary' and goalstate = 'wait_primary'
        order by nodename limit 1"
}

# Stops service $1: pg_autoctl stop (it stops its server), then by PID what is left.
stop_service() {
  local name=$1 pid postmaster
  [ -d "$dir/$name/data" ] || return 0
  pid=$(supervisor_pid "$name")
  if pid_alive "$pid"; then
    autoctl stop --pgdata "$dir/$name/data" >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
    for _ in $(seq 300); do pid_alive "$pid" || break; sleep 0.1; done
    ! pid_alive "$pid" || kill -KILL "$pid" 2>/dev/null || true
    # run_service made it a process group leader: a child it left behind goes with the group.
    if kill -TERM -- "-$pid" 2>/dev/null; then
      sleep 1
      kill -KILL -- "-$pid" 2>/dev/null || true
    fi
  fi
  postmaster=$(postmaster_pid "$name")
  if pid_alive "$postmaster"; then
    as_owner "$pg_bin/pg_ctl" -D "$dir/$name/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
}

stop() {
  stop_service node2
  stop_service node1
  stop_service monitor
}

case $action in
  start) start ;;
  status) status ;;
  stop) stop ;;
  *) usage ;;
esac
