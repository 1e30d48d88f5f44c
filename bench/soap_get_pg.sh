#!/usr/bin/env bash
# QW_Get over HTTP with the hub's data on PostgreSQL: a private cluster (scripts/pgcluster),
# a validating websql-hub made with `init --database`, and bench/bare_soap_server_pg
# (libmicrohttpd + expat + libpq, no gateway) answering the same bytes from the same
# database; wrk posts one envelope from 64 kept-alive connections to each, for results of
# 1, 100 and 1000 rows.
#   bench/soap_get_pg.sh [BUILD_DIR]     (default build/normal; configured with WEBSQL_BENCH=ON)
# Prints the median request rates and the median of the rounds' ratios (goal: at least 0.8).
#   BENCH_ROWS="1 100 1000"  the result sizes to measure
#   BENCH_ROUNDS=3           interleaved rounds per size (more and shorter ones, such as
#   BENCH_DURATION=10s       BENCH_ROUNDS=9 BENCH_DURATION=3s, steady the ratio on a busy machine)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/normal}
duration=${BENCH_DURATION:-10s}
rounds=${BENCH_ROUNDS:-3}
threads=${BENCH_THREADS:-4}
cmake --build "$build" --target websql websql-hub bare_soap_server_pg >/dev/null
. bench/hub_lib.sh

scripts/pgcluster start "$work/pg" >/dev/null
pg_cleanup() { scripts/pgcluster stop "$work/pg" >/dev/null 2>&1 || true; bench_cleanup; }
trap pg_cleanup EXIT
base=$(cat "$work/pg/base")
psql=$(cat "$work/pg/bindir")/psql
"$psql" -q -d "$base/postgres" -c "CREATE DATABASE bench"
uri=$base/bench

home=$work/home
mkdir -p "$home/schema/postgresql"
cp schema/*.sql "$home/schema/"
cp schema/postgresql/*.sql "$home/schema/postgresql/"
{
  echo "BEGIN;"
  # Process rows: 1 for B1, 100 for B100, 1000 for B1000.
  for set in 1 100 1000; do
    for i in $(seq "$set"); do
      echo "INSERT INTO demo.process (ORIGINNODE, PID, NAME, USERNAME, CPUPCT, MEMKB, TIMESTAMP) VALUES ('B$set', $i, 'proc$i', 'user', 1, $((i * 7)), '1261222080000000');"
    done
  done
  echo "COMMIT;"
} >> "$home/schema/postgresql/demo.sql"
hub_port=${BENCH_HUB_PORT:-19393}
bare_port=${BENCH_BARE_PORT:-19394}
password=bench-pw-1
cat > "$home/hub.conf" <<CONF
LOCAL_ALIAS=HUB_LOCAL
QRV_NAME=HUB_LOCAL
VALIDATE=YES
WGX_HTTP_ADDRESS=127.0.0.1
WGX_HTTP_PORT=$hub_port
QW_ATTRLIB=attrlib
CONF
export WEBSQL_LIB=$PWD/$build/libwebsql.so
"$build/hosts/hub/websql-hub" init --home "$home" --demo --database "$uri" >"$work/init.log" 2>&1 || { cat "$work/init.log"; exit 1; }
echo "$password" | "$build/hosts/hub/websql-hub" user add bench --password-stdin --home "$home" >/dev/null
"$build/hosts/hub/websql-hub" start --home "$home" >"$work/hub.log" 2>&1 &
hub_pid=$!
for i in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$hub_port/soap/wgxhsoap.htm" && break
  sleep 0.1
done
"$build/bench/bare_soap_server_pg" "$bare_port" "$uri" Demo_Process \
  ORIGINNODE=System_Name PID=Process_ID:n NAME=Process_Name MEMKB=Memory_KB:n &
bare_pid=$!
sleep 0.3

. bench/soap_get_lib.sh
echo "QW_Get over PostgreSQL, keep-alive, 64 connections, validating hub, medians of $rounds interleaved rounds of $duration, wrk -t$threads"
for rows in ${BENCH_ROWS:-1 100 1000}; do
  set=B$rows
  prepare_set "$set"
  hubs=(); bares=(); ratios=()
  for round in $(seq "$rounds"); do
    h=$(rate "http://127.0.0.1:$hub_port/soap/" "$work/$set.xml" "$duration")
    b=$(rate "http://127.0.0.1:$bare_port/" "$work/$set.xml" "$duration")
    hubs+=("$h"); bares+=("$b"); ratios+=("$(awk -v a="$h" -v b="$b" 'BEGIN { printf "%.2f", a / b }')")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  awk -v r="$rows" -v a="$(median "${hubs[@]}")" -v b="$(median "${bares[@]}")" -v q="$(median "${ratios[@]}")" \
    -v n="$(wc -c < "$work/$set.hub")" -v rounds="${ratios[*]}" \
    'BEGIN { printf "  %4d rows (%7d bytes): websql-hub %9.1f/s  bare %9.1f/s  ratio %.2f (goal 0.80; rounds %s)\n", r, n, a, b, q, rounds }'
done
