#!/bin/sh
# A throwaway local PostgreSQL server for the tests and for trying the
# program on a database: initdb in a new temporary directory, listening only
# on a Unix socket in that directory (no TCP), trust authentication for the
# server's own user, database "tarven" in UTF-8.
#
#   scripts/pg.sh start STATE   starts one; STATE/conninfo holds its
#                               connection string (a server left in STATE by
#                               an earlier run is stopped first)
#   scripts/pg.sh stop STATE    stops it and removes its directory
#   scripts/pg.sh [COMMAND...]  starts one, runs COMMAND (default: a shell)
#                               with TARVEN_DATABASE set, then removes it
#
# The server refuses to run as root: run as root, it runs as the postgres
# user (else nobody) through runuser.
set -e

bindir=""
for d in /usr/lib/postgresql/*/bin; do
  [ -x "$d/initdb" ] && bindir="$d"
done
if [ -z "$bindir" ] && command -v pg_config >/dev/null 2>&1; then
  bindir="$(pg_config --bindir)"
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg.sh: no PostgreSQL server programs found (install postgresql: scripts/deps.sh)" >&2
  exit 1
fi

server_user=""
if [ "$(id -u)" -eq 0 ]; then
  if id postgres >/dev/null 2>&1; then server_user=postgres; else server_user=nobody; fi
fi

as_server() {
  if [ -n "$server_user" ]; then
    runuser -u "$server_user" -- "$@"
  else
    "$@"
  fi
}

start() {
  state="$1"
  mkdir -p "$state"
  [ -f "$state/dir" ] && stop "$state"
  dir="$(mktemp -d "${TMPDIR:-/tmp}/tarven-pg.XXXXXX")"
  echo "$dir" >"$state/dir"
  [ -n "$server_user" ] && chown "$server_user" "$dir"
  chmod 700 "$dir"
  if ! as_server "$bindir/initdb" -D "$dir/data" -U tarven -E UTF8 --locale=C.UTF-8 \
    --auth=trust --no-sync >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    echo "pg.sh: initdb failed" >&2
    exit 1
  fi
  if ! as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c max_connections=200" \
    start >/dev/null; then
    cat "$dir/server.log" >&2
    echo "pg.sh: the server did not start" >&2
    exit 1
  fi
  if ! as_server "$bindir/createdb" -h "$dir" -U tarven tarven; then
    echo "pg.sh: could not create the database" >&2
    exit 1
  fi
  echo "host=$dir user=tarven dbname=tarven" >"$state/conninfo"
  cat "$state/conninfo"
}

stop() {
  state="$1"
  [ -f "$state/dir" ] || return 0
  dir="$(cat "$state/dir")"
  if [ -d "$dir/data" ]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "$dir" in
    */tarven-pg.*) rm -rf "$dir" ;;
  esac
  rm -f "$state/dir" "$state/conninfo"
}

case "${1:-}" in
  start)
    [ -n "${2:-}" ] || { echo "usage: pg.sh start STATE" >&2; exit 2; }
    start "$2"
    ;;
  stop)
    [ -n "${2:-}" ] || { echo "usage: pg.sh stop STATE" >&2; exit 2; }
    stop "$2"
    ;;
  *)
    state="$(mktemp -d "${TMPDIR:-/tmp}/tarven-pg-state.XXXXXX")"
    trap 'stop "$state"; rm -rf "$state"' EXIT INT TERM
    start "$state" >/dev/null
    TARVEN_DATABASE="$(cat "$state/conninfo")"
    export TARVEN_DATABASE
    echo "TARVEN_DATABASE=$TARVEN_DATABASE" >&2
    if [ $# -gt 0 ]; then "$@"; else "${SHELL:-/bin/sh}"; fi
    ;;
esac
