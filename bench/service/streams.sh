#!/usr/bin/env bash
# Holds many draft streams and many idle or trickling connections open against the record
# service on loopback, and meanwhile times the sign-in check (GET /api/me), the gaps between
# each stream's chunks, how long a trickling connection is kept, and the service's memory.
# Prints one figure a line: what was measured, a tab, the figure.
# Bounded (about a minute), uses a temporary database, and stops everything it started.
#   ENGINE (sqlite or postgres, on a throwaway cluster)  DB (a new database to use instead)
#   STREAMS (500)  IDLE (1000, half silent, half sending a header line every 3 s)
#   PACE_MS (demo pause between chunks, 400)  SECONDS_TIMED (15, how long /api/me is timed)
#   BUILD_DIR, SERVICE_BIN as in lib.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/service/lib.sh
streams=${STREAMS:-500}
idle=${IDLE:-1000}
pace=${PACE_MS:-400}
seconds=${SECONDS_TIMED:-15}

build_bench streams_load
ulimit -n "$(ulimit -Hn)"
if [ -n "${DB:-}" ]; then db=$DB; else new_database "${ENGINE:-sqlite}" streams; fi
start_service "$pace" --demo
code=$(sed -n 's/^demo invitation code: //p' "$work/out")
echo "$streams streams at a $pace ms pace, $idle idle or trickling connections, /api/me every 20 ms for $seconds s" >&2
timeout $((seconds + 120)) "$load" "$port" "$code" "$pid" "$streams" "$idle" "$pace" "$seconds"
stop_service
# What the service itself logged as failed, e.g. a database that refused more connections.
failures=$(grep -E '^(generation|request) failed: ' "$work/err" || true)
printf 'failures in the service log\t%d generations, %d requests%s\n' \
  "$(grep -c '^generation' <<<"$failures" || true)" "$(grep -c '^request' <<<"$failures" || true)" \
  "$(sed -n '1s/.*: *\([^:]*\)$/ (first: \1)/p' <<<"$failures")"
