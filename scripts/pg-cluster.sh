#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests and benchmarks.
#   pg-cluster.sh start DIR   initialises a cluster in DIR (first time), starts it on 127.0.0.1 at a
#                             free port, creates the database varnholt_test and prints its URI
#                             (also kept in DIR/uri). Starting it again reuses DIR and its port.
#   pg-cluster.sh stop DIR    stops the server; DIR stays for a later start (remove it yourself).
# Run as root, the server runs as the 'postgres' system user (PostgreSQL refuses to run as root).
# Loopback only, never for real data. Every role passes SCRAM-SHA-256, the harness's superuser
# 'postgres' too: its random password is made at the first start (DIR/superuser.secret) and a line
# for the cluster's port goes into the password file PGPASSFILE (default DIR/pgpass), from which
# libpq takes it; export PGPASSFILE to connect. A refused login waits PG_AUTH_DELAY_MS (default 100)
# as set by pg-server-setup.sh.
# With PG_TLS_CERT and PG_TLS_KEY (PEM files of a server certificate and its key) the server takes
# TLS connections only (hostssl), with that certificate.
set -euo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
dir=$2

pg_bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)}
[ -x "$pg_bin/pg_ctl" ] || { echo "pg-cluster: no PostgreSQL server binaries found (set PG_BIN)" >&2; exit 1; }

source "$(dirname "$0")/pg-common.sh"

start() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
  fi
  export PGPASSFILE=${PGPASSFILE:-$dir/pgpass}
  local secret="$dir/superuser.secret"
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    as_owner sh -c 'umask 077; head -c 24 /dev/urandom | base64 | tr -d "/+=" > "$1"' sh "$secret"
    as_owner "$pg_bin/initdb" -D "$dir/data" --auth=scram-sha-256 --pwfile="$secret" --username=postgres --encoding=UTF8 \
      --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  elif [ ! -s "$secret" ]; then
    echo "pg-cluster: $dir was made by an older version of this script (no superuser password); remove it" >&2
    exit 1
  fi
  # Written at every start, so a cluster made by an older version of this script gets it too.
  local hba=host tls_options=
  if [ -n "${PG_TLS_CERT:-}" ] || [ -n "${PG_TLS_KEY:-}" ]; then
    [ -r "${PG_TLS_CERT:-}" ] && [ -r "${PG_TLS_KEY:-}" ] \
      || { echo "pg-cluster: PG_TLS_CERT and PG_TLS_KEY must both name readable files" >&2; exit 1; }
    # Copied into the data folder: the server takes a key only if its owner alone may read it.
    (umask 077
     as_owner tee "$dir/data/server.crt" <"$PG_TLS_CERT" >/dev/null
     as_owner tee "$dir/data/server.key" <"$PG_TLS_KEY" >/dev/null)
    hba=hostssl
    tls_options="-c ssl=on -c ssl_cert_file=server.crt -c ssl_key_file=server.key"
  fi
  printf '%s\n' "$hba all all 127.0.0.1/32 scram-sha-256" | as_owner tee "$dir/data/pg_hba.conf" >/dev/null
  local port tries=0
  port=$(cat "$dir/port" 2>/dev/null || free_port)
  # The port may be taken between picking it and starting: try a few.
  until as_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories='' -c fsync=off -c password_encryption=scram-sha-256 $tls_options" start >/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 5 ] || { tail -n 20 "$dir/server.log" >&2; exit 1; }
    port=$(free_port)
  done
  echo "$port" | as_owner tee "$dir/port" >/dev/null
  add_password_line "$port" "$(as_owner cat "$secret")"
  # Refused logins wait, as on a real server set up for many operators (short here: tests refuse often).
  local setup
  setup="$(dirname "$0")/pg-server-setup.sh"
  local admin="postgresql://postgres@127.0.0.1:$port/postgres"
  if ! as_owner "$setup" "$admin" "${PG_AUTH_DELAY_MS:-100}" >/dev/null 2>"$dir/setup.log"; then
    as_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 -m fast restart >/dev/null
    as_owner "$setup" "$admin" "${PG_AUTH_DELAY_MS:-100}" >/dev/null
  fi
  local uri="postgresql://postgres@127.0.0.1:$port/varnholt_test"
  if ! as_owner "$pg_bin/psql" -Atq "postgresql://postgres@127.0.0.1:$port/postgres" \
      -c "select 1 from pg_database where datname = 'varnholt_test'" | grep -q 1; then
    as_owner "$pg_bin/createdb" -h 127.0.0.1 -p "$port" -U postgres varnholt_test
  fi
  echo "$uri" | as_owner tee "$dir/uri" >/dev/null
  echo "$uri"
}

stop() {
  [ -f "$dir/data/PG_VERSION" ] || exit 0
  as_owner "$pg_bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}

case $action in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
