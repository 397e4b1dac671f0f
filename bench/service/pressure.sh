#!/usr/bin/env bash
# Holds the record service under heavy and hostile clients at once on loopback: draft streams,
# silent connections, heads a line every 2 s and bodies a byte every 2 s, each opened again when
# the service closes it; meanwhile times GET /api/me, and reads the service's threads and memory.
# Then requests per second of GET /api/me alone (wrk). Prints one figure a line: what was
# measured, a tab, the figure. Bounded (about a minute), uses a temporary database, and stops
# everything it started.
#   ENGINE (sqlite or postgres, on a throwaway cluster)  DB (a new database to use instead)
#   STREAMS (2000)  IDLE (2000)  SLOW_HEADS (1000)  SLOW_BODIES (1000)
#   PACE_MS (demo pause between chunks, 400)  SECONDS_TIMED (20, how long /api/me is timed)
#   WRK_SECONDS (8)  BUILD_DIR, SERVICE_BIN as in lib.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/service/lib.sh
streams=${STREAMS:-2000}
idle=${IDLE:-2000}
slow_heads=${SLOW_HEADS:-1000}
slow_bodies=${SLOW_BODIES:-1000}
pace=${PACE_MS:-400}
seconds=${SECONDS_TIMED:-20}

build_bench pressure_load
pressure=$PWD/$build/bench/pressure_load
ulimit -n "$(ulimit -Hn)"
if [ -n "${DB:-}" ]; then db=$DB; else new_database "${ENGINE:-sqlite}" pressure; fi
start_service "$pace" --demo
code=$(sed -n 's/^demo invitation code: //p' "$work/out")
echo "$streams streams at a $pace ms pace, $idle idle, $slow_heads slow heads, $slow_bodies slow bodies;" \
  "/api/me every 20 ms for $seconds s" >&2
timeout $((seconds + 120)) "$pressure" "$port" "$code" "$pid" "$streams" "$idle" "$slow_heads" "$slow_bodies" "$seconds"

token=$(curl -sf -X POST "$url/api/login" -H 'Content-Type: application/json' --data "{\"invite_code\":\"$code\"}" |
  sed 's/.*"token":"\([0-9a-f]*\)".*/\1/')
out=$(CORVANE_BENCH_TOKEN=$token wrk -t2 -c8 -d"${WRK_SECONDS:-8}s" --latency -s bench/service/auth.lua "$url/api/me")
printf 'alone: /api/me requests per second\t%s\n' "$(awk '/^Requests\/sec/ {print $2}' <<<"$out")"
stop_service
