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
# A primary and its streaming standby, for failover (each on a socket
# directory of its own; synchronous replication, so that a commit reported
# done is on both; STATE/conninfo names both hosts with
# target_session_attrs=read-write, STATE/primary and STATE/standby each
# server alone):
#   scripts/pg.sh pair STATE     starts both (stop STATE stops both)
#   scripts/pg.sh crash STATE    stops the primary at once (-m immediate)
#   scripts/pg.sh promote STATE  makes the standby the primary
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

# Starts a server on data directory $1 with its socket in $2 (extra server
# options in $3); fails the script with its log when it does not start.
start_server() {
  if ! as_server "$bindir/pg_ctl" -D "$1" -l "$2/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$2' -c max_connections=200 $3" \
    start >/dev/null; then
    cat "$2/server.log" >&2
    echo "pg.sh: the server in $1 did not start" >&2
    exit 1
  fi
}

# A new temporary directory for the servers of state $1 (those an earlier
# run left there stopped first), in $dir; its subdirectories $2...
new_dir() {
  state="$1"
  shift
  mkdir -p "$state"
  [ -f "$state/dir" ] && stop "$state"
  dir="$(mktemp -d "${TMPDIR:-/tmp}/tarven-pg.XXXXXX")"
  echo "$dir" >"$state/dir"
  for sub in "" "$@"; do
    [ -n "$sub" ] && mkdir "$dir/$sub"
    [ -n "$server_user" ] && chown "$server_user" "$dir/$sub"
    chmod 700 "$dir/$sub"
  done
}

# A new cluster in data directory $1.
init_cluster() {
  if ! as_server "$bindir/initdb" -D "$1" -U tarven -E UTF8 --locale=C.UTF-8 \
    --auth=trust --no-sync >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    echo "pg.sh: initdb failed" >&2
    exit 1
  fi
}

# The database "tarven" on the server whose socket is in $1.
create_database() {
  if ! as_server "$bindir/createdb" -h "$1" -U tarven tarven; then
    echo "pg.sh: could not create the database" >&2
    exit 1
  fi
}

start() {
  new_dir "$1"
  init_cluster "$dir/data"
  start_server "$dir/data" "$dir" ""
  create_database "$dir"
  echo "host=$dir user=tarven dbname=tarven" >"$state/conninfo"
  cat "$state/conninfo"
}

stop() {
  state="$1"
  [ -f "$state/dir" ] || return 0
  dir="$(cat "$state/dir")"
  for data in "$dir/data" "$dir/primary/data" "$dir/standby/data"; do
    if [ -d "$data" ]; then
      as_server "$bindir/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
  done
  case "$dir" in
    */tarven-pg.*) rm -rf "$dir" ;;
  esac
  rm -f "$state/dir" "$state/conninfo" "$state/primary" "$state/standby"
}

pair() {
  new_dir "$1" primary standby
  init_cluster "$dir/primary/data"
  # A commit waits until the standby has it on disk.
  start_server "$dir/primary/data" "$dir/primary" "-c synchronous_standby_names='*'"
  if ! as_server "$bindir/pg_basebackup" -h "$dir/primary" -U tarven -D "$dir/standby/data" \
    -R -X stream --no-sync >"$dir/basebackup.log" 2>&1; then
    cat "$dir/basebackup.log" >&2
    echo "pg.sh: pg_basebackup failed" >&2
    exit 1
  fi
  # Promoted, the standby has no standby of its own to wait for.
  start_server "$dir/standby/data" "$dir/standby" "-c synchronous_standby_names=''"
  # The standby streams before the first commit waits for it.
  tries=0
  until [ "$(as_server "$bindir/psql" -h "$dir/primary" -U tarven -d postgres -tAc \
    "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'")" = 1 ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
      echo "pg.sh: the standby does not stream" >&2
      exit 1
    fi
    sleep 0.1
  done
  create_database "$dir/primary"
  echo "host=$dir/primary,$dir/standby user=tarven dbname=tarven target_session_attrs=read-write" \
    >"$state/conninfo"
  echo "host=$dir/primary user=tarven dbname=tarven" >"$state/primary"
  echo "host=$dir/standby user=tarven dbname=tarven" >"$state/standby"
  cat "$state/conninfo"
}

# The pair's data directories, from STATE.
pair_dir() {
  [ -f "$1/dir" ] || { echo "pg.sh: no pair in $1" >&2; exit 1; }
  cat "$1/dir"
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
  pair)
    [ -n "${2:-}" ] || { echo "usage: pg.sh pair STATE" >&2; exit 2; }
    pair "$2"
    ;;
  crash)
    [ -n "${2:-}" ] || { echo "usage: pg.sh crash STATE" >&2; exit 2; }
    as_server "$bindir/pg_ctl" -D "$(pair_dir "$2")/primary/data" -m immediate -w stop >/dev/null
    ;;
  promote)
    [ -n "${2:-}" ] || { echo "usage: pg.sh promote STATE" >&2; exit 2; }
    as_server "$bindir/pg_ctl" -D "$(pair_dir "$2")/standby/data" -w -t 60 promote >/dev/null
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
