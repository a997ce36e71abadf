# Shared by the throw-away PostgreSQL scripts (sourced, not run).

# Runs a command as the owner of the clusters: the 'postgres' system user when run as root
# (PostgreSQL refuses to run as root), else the caller.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# A port on which nothing answers on the loopback address (a race remains: callers retry). It lies
# below the range the kernel hands out to outgoing connections, where a client socket of a test
# running beside could hold it.
free_port() {
  local port low
  read -r low _ < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
  [ "$low" -gt 21000 ] 2>/dev/null || low=32768
  while :; do
    port=$((20000 + RANDOM % (low - 20000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# Adds the superuser's password for the loopback port $1 to PGPASSFILE (made, owner only, when
# missing; readable by the clusters' owner, who runs the scripts' own clients).
add_password_line() {
  if [ ! -f "$PGPASSFILE" ]; then
    (umask 077; : >"$PGPASSFILE")
    [ "$(id -u)" -ne 0 ] || chown postgres: "$PGPASSFILE"
  fi
  grep -qx "127.0.0.1:$1:\*:postgres:$2" "$PGPASSFILE" || printf '127.0.0.1:%s:*:postgres:%s\n' "$1" "$2" >>"$PGPASSFILE"
}
