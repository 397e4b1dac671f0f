#!/usr/bin/env bash
# Holds many draft streams and many idle or trickling connections open against the record
# service on loopback, and meanwhile times the sign-in check (GET /api/me), the gaps between
# each stream's chunks, how long a trickling connection is kept, and the service's memory.
# Bounded (about a minute), uses a temporary database, and stops everything it started.
#   STREAMS (500)  IDLE (1000, half silent, half sending a header line every 3 s)
#   PACE_MS (demo pause between chunks, 400)  SECONDS_TIMED (15, how long /api/me is timed)
#   SERVICE_BIN    another build of the service to measure, e.g. an earlier one
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/service}
streams=${STREAMS:-500}
idle=${IDLE:-1000}
pace=${PACE_MS:-400}
seconds=${SECONDS_TIMED:-15}

cmake -S . -B "$build" -DCORVANE_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
[ -n "${SERVICE_BIN:-}" ] || cmake --build "$build" -j"$(nproc)" --target corvane-service >/dev/null
cmake -S bench/service -B "$build/bench" >/dev/null
cmake --build "$build/bench" -j"$(nproc)" --target streams_load >/dev/null
service=${SERVICE_BIN:-$PWD/$build/service/corvane-service}
load="$PWD/$build/bench/streams_load"
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }; rm -rf "$work"' EXIT
CORVANE_DEMO_CHUNK_MS=$pace "$service" serve --demo --listen 127.0.0.1:0 --db "$work/bench.db" \
  >"$work/out" 2>/dev/null &
pid=$!
for _ in $(seq 200); do grep -q '^listening on' "$work/out" && break; sleep 0.05; done
url=$(sed -n 's/^listening on //p' "$work/out")
code=$(sed -n 's/^demo invitation code: //p' "$work/out")
[ -n "$url" ] && [ -n "$code" ] || { echo "the service did not start" >&2; exit 1; }

echo "$streams streams at a $pace ms pace, $idle idle or trickling connections, /api/me every 20 ms for $seconds s"
timeout $((seconds + 120)) "$load" "${url##*:}" "$code" "$pid" "$streams" "$idle" "$pace" "$seconds"
