# Sourced by the service benchmark's scripts from the checkout's top: the build, a temporary
# folder, a database on either engine, the service, and stopping all of it on exit.
#   BUILD_DIR    where the service and the helpers are built (build/service)
#   SERVICE_BIN  another build of the service to measure, e.g. an earlier one

build=${BUILD_DIR:-build/service}
cluster=$PWD/service/tests/postgres_cluster.sh
postgres_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)

build_bench() {  # TARGET...: the service and these helpers
  cmake -S . -B "$build" -DCORVANE_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  [ -n "${SERVICE_BIN:-}" ] || cmake --build "$build" -j"$(nproc)" --target corvane-service >/dev/null
  cmake -S bench/service -B "$build/bench" >/dev/null
  cmake --build "$build/bench" -j"$(nproc)" --target "$@" >/dev/null
  service=${SERVICE_BIN:-$PWD/$build/service/corvane-service}
  helper=$PWD/$build/bench/service_bench
  load=$PWD/$build/bench/streams_load
}

work=$(mktemp -d)
pid=""
stop_service() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""; fi
}
trap 'stop_service; "$cluster" stop "$work/postgres"; rm -rf "$work"' EXIT

new_database() {  # ENGINE NAME: sets db to a new database's file or URL
  case "$1" in
    sqlite) db=$work/$2.db ;;
    postgres)
      [ -f "$work/postgres/port" ] || "$cluster" start "$work/postgres"
      local port
      port=$(cat "$work/postgres/port")
      "$postgres_bin/createdb" -h 127.0.0.1 -p "$port" -U postgres "$2"
      db=postgresql://postgres@127.0.0.1:$port/$2
      ;;
    *) echo "no engine named $1 (sqlite, postgres)" >&2; exit 2 ;;
  esac
}

start_service() {  # PACE [OPTION...]: demo pace in ms, or empty for the default; on $db
  stop_service
  : >"$work/out"
  if [ -n "$1" ]; then
    CORVANE_DEMO_CHUNK_MS=$1 "$service" serve --listen 127.0.0.1:0 --db "$db" "${@:2}" >"$work/out" 2>"$work/err" &
  else
    env -u CORVANE_DEMO_CHUNK_MS "$service" serve --listen 127.0.0.1:0 --db "$db" "${@:2}" >"$work/out" 2>"$work/err" &
  fi
  pid=$!
  for _ in $(seq 600); do grep -q '^listening on' "$work/out" && break; sleep 0.05; done
  url=$(sed -n 's/^listening on //p' "$work/out")
  [ -n "$url" ] || { echo "the service did not start" >&2; cat "$work/err" >&2; exit 1; }
  port=${url##*:}
}
