#!/usr/bin/env bash
# Starts or stops the throwaway PostgreSQL cluster the service tests run against.
#   postgres_cluster.sh start STATE   initdb into a new temporary folder, start the server on a
#                                     free loopback port, and write that port to STATE/port
#   postgres_cluster.sh restart STATE stop it and start it again on the same port, as an operator
#                                     restarting the database server would
#   postgres_cluster.sh pause STATE   stop the server but keep its data, as a database that is down
#   postgres_cluster.sh resume STATE  start it again on the same port
#   postgres_cluster.sh stop STATE    stop it and remove its folder
# The server refuses to run as root, so under root it runs as the postgres user.
set -euo pipefail
action=$1
state=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)

as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# Starts the server of the cluster in folder $1 on port $2; fails when the port is taken.
start_server() {
  as_server "$bin/pg_ctl" -D "$1/cluster" -l "$1/server.log" -w -t 30 start \
    -o "-c listen_addresses=127.0.0.1 -p $2 -c unix_socket_directories='' -c fsync=off \
        -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" >/dev/null
}

case "$action" in
  start)
    mkdir -p "$state"
    [ -f "$state/data" ] && "$0" stop "$state"
    data=$(mktemp -d /tmp/corvane-postgres-XXXXXX)
    [ "$(id -u)" -eq 0 ] && chown postgres: "$data"
    echo "$data" >"$state/data"
    # Speed over durability: the cluster lives only as long as the test run.
    as_server "$bin/initdb" -D "$data/cluster" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$state/initdb.log"
    for attempt in $(seq 1 20); do
      port=$((20000 + RANDOM % 40000))
      if start_server "$data" "$port"; then
        echo "$port" >"$state/port"
        exit 0
      fi
    done
    echo "postgres_cluster.sh: no free port after $attempt attempts; see $data/server.log" >&2
    exit 1
    ;;
  restart)
    data=$(cat "$state/data")
    # Without -o, pg_ctl starts the server again with the options it last ran with.
    as_server "$bin/pg_ctl" -D "$data/cluster" -l "$data/server.log" -m fast -w -t 30 restart >/dev/null
    ;;
  pause)
    as_server "$bin/pg_ctl" -D "$(cat "$state/data")/cluster" -m fast -w -t 30 stop >/dev/null
    ;;
  resume)
    start_server "$(cat "$state/data")" "$(cat "$state/port")"
    ;;
  stop)
    [ -f "$state/data" ] || exit 0
    data=$(cat "$state/data")
    as_server "$bin/pg_ctl" -D "$data/cluster" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$data" "$state/data" "$state/port"
    ;;
  *)
    echo "usage: postgres_cluster.sh start|restart|pause|resume|stop STATE" >&2
    exit 2
    ;;
esac
