#!/usr/bin/env bash
# QW_Get over HTTP: wrk posts one envelope from 64 kept-alive connections to a validating
# websql-hub, and the same envelope to bench/bare_soap_server (libmicrohttpd + expat +
# sqlite3, no gateway) that answers the same bytes from the same database; results of 1,
# 100 and 1000 rows. Then editsystemlist adding 1000 members (BENCH_MEMBERS) to a list: wall time.
#   bench/soap_get.sh [BUILD_DIR]     (default build/normal; configured with WEBSQL_BENCH=ON)
# Prints the request rates, their ratio (goal: at least 0.7) and the editsystemlist figures.
#   BENCH_ROWS="1 100 1000"  the result sizes to measure; BENCH_MEMBERS=0 skips editsystemlist
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/normal}
duration=${BENCH_DURATION:-10s}
threads=${BENCH_THREADS:-4}
cmake --build "$build" --target websql websql-hub websql-cli bare_soap_server >/dev/null
. bench/hub_lib.sh

home=$work/home
bench_home "$home"
aff=AFF.LINUX.0000000000000000000000001
{
  echo "BEGIN;"
  # Process rows: 1 for B1, 100 for B100, 1000 for B1000.
  for set in 1 100 1000; do
    for i in $(seq "$set"); do
      echo "INSERT INTO \"DEMO.PROCESS\" (ORIGINNODE, PID, NAME, USERNAME, CPUPCT, MEMKB, TIMESTAMP) VALUES ('B$set', $i, 'proc$i', 'user', 1, $((i * 7)), '1261222080000000');"
    done
  done
  # 1000 managed systems and a list for editsystemlist.
  for i in $(seq 1000); do
    echo "INSERT INTO \"Q7SRV.INODESTS\" (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) VALUES ('BENCH_$i', 'HUB_LOCAL', 'Y', 'BENCH_$i', 'LZ', '$aff');"
  done
  echo "INSERT INTO \"Q7SRV.TNODELST\" (NODE, NODELIST, AFFINITIES, LOCFLAG, LSTDATE, LSTUSRPRF, NODETYPE, QIBCLASSID) VALUES ('Primary:web1:LZ', 'Bench_List', '$aff', '', '', 'bench', 'M', '5529');"
  echo "COMMIT;"
} >> "$home/schema/demo.sql"
hub_port=${BENCH_HUB_PORT:-19391}
bare_port=${BENCH_BARE_PORT:-19392}
password=bench-pw-1
# The database with the demo data and the rows above, and the benchmark's user.
bench_start_hub "$home" "$hub_port" "$password"
"$build/bench/bare_soap_server" "$bare_port" "$home/data/hub.db" Demo_Process \
  ORIGINNODE=System_Name PID=Process_ID:n NAME=Process_Name MEMKB=Memory_KB:n &
bare_pid=$!
sleep 0.3

. bench/soap_get_lib.sh
echo "QW_Get, keep-alive, 64 connections, validating hub, best of 3 rounds of $duration, wrk -t$threads"
for rows in ${BENCH_ROWS:-1 100 1000}; do
  set=B$rows
  prepare_set "$set"
  hub_rate=0; bare_rate=0
  for round in 1 2 3; do
    h=$(rate "http://127.0.0.1:$hub_port/soap/" "$work/$set.xml" "$duration")
    b=$(rate "http://127.0.0.1:$bare_port/" "$work/$set.xml" "$duration")
    hub_rate=$(awk -v a="$hub_rate" -v b="$h" 'BEGIN { print (b > a ? b : a) }')
    bare_rate=$(awk -v a="$bare_rate" -v b="$b" 'BEGIN { print (b > a ? b : a) }')
  done
  awk -v r="$rows" -v a="$hub_rate" -v b="$bare_rate" -v n="$(wc -c < "$work/$set.hub")" \
    'BEGIN { printf "  %4d rows (%7d bytes): websql-hub %9.1f/s  bare %9.1f/s  ratio %.2f (goal 0.70)\n", r, n, a, b, a / b }'
done

members=${BENCH_MEMBERS:-1000}
[ "$members" -gt 0 ] || exit 0
names=$(seq -f 'BENCH_%g' "$members" | tr '\n' ' ')
start=$(date +%s.%N)
WEBSQL_PASSWORD=$password "$build/hosts/cli/websql-cli" --hub "http://127.0.0.1:$hub_port/soap" --user bench \
  editsystemlist -l Bench_List -a $names -f > "$work/cli.out" 2>&1 || { cat "$work/cli.out"; exit 1; }
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v n="$members" 'BEGIN { t = e - s; printf "editsystemlist adding %d members: %.2f s wall, %.0f statements/s\n", n, t, n / t }'
