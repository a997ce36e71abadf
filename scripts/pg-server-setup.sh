#!/usr/bin/env bash
# Server settings for many operators who log in with their own roles: every refused login waits
# (auth_delay, shipped with the PostgreSQL server), so passwords cannot be tried quickly from any
# client, and new passwords are kept as SCRAM-SHA-256 verifiers.
#   pg-server-setup.sh SUPERUSER_URI [DELAY_MS]      (default 1000 ms)
# Works over a connection (ALTER SYSTEM). Loading auth_delay needs a restart of the server: a run
# that had to add it ends with status 3 and asks for the restart; run it again afterwards to set
# the delay. Running it again at any time changes nothing more.
set -euo pipefail

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 SUPERUSER_URI [DELAY_MS]" >&2; exit 2; }
uri=$1
delay=${2:-1000}
[[ $delay =~ ^[0-9]+$ ]] && [ "$delay" -le 60000 ] || { echo "pg-server-setup: DELAY_MS must be 0 to 60000" >&2; exit 2; }

sql() { psql -X -Atq -v ON_ERROR_STOP=1 "$uri" "$@"; }

sql -c "alter system set password_encryption = 'scram-sha-256'"
loaded=$(sql -c "show shared_preload_libraries")
if ! grep -qw auth_delay <<<"$loaded"; then
  # Keep what is loaded already; the value goes in as a psql variable, quoted by psql.
  sql -v libs="${loaded:+$loaded, }auth_delay" <<<"alter system set shared_preload_libraries = :'libs';"
  echo "pg-server-setup: auth_delay added to shared_preload_libraries; restart the server, then run this again" >&2
  exit 3
fi
sql -v ms="$delay" <<<"alter system set auth_delay.milliseconds = :'ms'; select pg_reload_conf();" >/dev/null
echo "pg-server-setup: a refused login waits ${delay} ms"
