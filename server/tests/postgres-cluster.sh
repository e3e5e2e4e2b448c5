#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL cluster for the server's tests:
# its own data folder in /tmp, its own port on 127.0.0.1, fsync off.
#   postgres-cluster.sh start FILE   writes the cluster's address to FILE
#   postgres-cluster.sh stop FILE    stops that cluster and removes its folder
#   postgres-cluster.sh down FILE    shuts that cluster down, keeping its data
#   postgres-cluster.sh up FILE      starts it again after down
#   postgres-cluster.sh restart FILE shuts it down and starts it again
set -euo pipefail
cmd=${1:?start or stop}
file=${2:?file for the address}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ]; then
  echo "PostgreSQL is not installed (apt-get install postgresql)" >&2
  exit 1
fi

# PostgreSQL refuses to run as root; as root the cluster belongs to "postgres".
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  local dir=$1
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "$cmd" in
start)
  # A cluster left by an interrupted run goes first.
  if [ -f "$file.dir" ]; then
    stop_cluster "$(cat "$file.dir")"
  fi
  rm -f "$file" "$file.dir"
  # In /tmp: the build tree may sit in a home the cluster's owner cannot enter.
  dir=$(mktemp -d /tmp/autopool-pg-XXXXXX)
  echo "$dir" >"$file.dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  as_owner "$bindir/initdb" -D "$dir/data" -U autopool --auth=trust --encoding=UTF8 --locale=C -N \
    >"$dir/initdb.log"
  cp "$dir/data/postgresql.conf" "$dir/postgresql.conf.orig"
  # Trust is fine here: the cluster listens on loopback only, lives for one
  # test run, and its socket folder is private to its owner.
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    cp "$dir/postgresql.conf.orig" "$dir/data/postgresql.conf"
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 300
CONF
    if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
      echo "postgresql://autopool@127.0.0.1:$port" >"$file"
      echo "PostgreSQL test cluster on 127.0.0.1:$port in $dir"
      exit 0
    fi
  done
  echo "could not start PostgreSQL; its log:" >&2
  cat "$dir/server.log" >&2 || true
  exit 1
  ;;
stop)
  if [ -f "$file.dir" ]; then
    stop_cluster "$(cat "$file.dir")"
  fi
  rm -f "$file" "$file.dir"
  ;;
down | up | restart)
  dir=$(cat "$file.dir")
  case "$cmd" in
  down) as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null ;;
  up) as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ;;
  restart) as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart >/dev/null ;;
  esac
  ;;
*)
  echo "usage: $0 start|stop|down|up|restart FILE" >&2
  exit 2
  ;;
esac
