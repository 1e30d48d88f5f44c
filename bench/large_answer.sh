#!/usr/bin/env bash
# The memory of a large answer: QW_Get of BENCH_ROWS (default 100,000) rows of 5 texts from a
# validating websql-hub, once alone and then BENCH_PARALLEL (default 8) at once. Prints the
# answer's size and the hub's peak RSS growth (VmHWM over the requests less the RSS before
# them; the first after a warm-up with small answers), as bytes and as multiples of the answer (goals: at most 1.5
# for one request, under about 12 for 8 at once). The answers are checked: complete, and the
# same from every request.
#   bench/large_answer.sh [BUILD_DIR]     (default build/normal)
# Settings: BENCH_HUB_PORT=29395 BENCH_REF_SRC=../shared/bench-reference (beside the checkout)
#   BENCH_REF_DIR=BUILD_DIR/bench-reference (its mkdb makes the rows)
#   BENCH_DB=sqlite      or postgresql: the hub's data on a private PostgreSQL cluster
#                        (scripts/pgcluster), the hub made with `init --database`
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/normal}
rows=${BENCH_ROWS:-100000}
parallel=${BENCH_PARALLEL:-8}
backend=${BENCH_DB:-sqlite}
case $backend in sqlite|postgresql) ;; *) echo "BENCH_DB is sqlite or postgresql, not $backend" >&2; exit 2 ;; esac
port=${BENCH_HUB_PORT:-29395}
ref_src=${BENCH_REF_SRC:-$(cd .. && pwd)/shared/bench-reference}
export BENCH_REF_DIR=${BENCH_REF_DIR:-$PWD/$build/bench-reference}
cmake --build "$build" --target websql websql-hub >/dev/null
"$ref_src/build.sh" >/dev/null
. bench/hub_lib.sh

rowsdb=$work/rows.db
"$BENCH_REF_DIR/bin/mkdb" "$rowsdb" "$rows" >/dev/null
home=$work/home
bench_home "$home"
bench_reference_table "$home" "$rowsdb" 1 "$rows"
password=bench-pw-1
if [ "$backend" = sqlite ]; then
  bench_start_hub "$home" "$port" "$password"
else
  # The same table and rows in the PostgreSQL schema (bench_reference_table wrote the
  # catalog of attributes, and the SQLite rows, which this home does not use).
  scripts/pgcluster start "$work/pg" >/dev/null
  bench_cleanup_pg() { scripts/pgcluster stop "$work/pg" >/dev/null 2>&1 || true; }
  trap 'bench_cleanup_pg; bench_cleanup' EXIT
  base=$(cat "$work/pg/base")
  "$(cat "$work/pg/bindir")/psql" -q -d "$base/postgres" -c "CREATE DATABASE bench"
  mkdir -p "$home/schema/postgresql"
  cp schema/postgresql/*.sql "$home/schema/postgresql/"
  {
    echo "BEGIN;"
    echo "CREATE SCHEMA bench;"
    echo "CREATE TABLE bench.t (SETNAME VARCHAR(8) NOT NULL, ID INTEGER NOT NULL, A VARCHAR(32), B VARCHAR(32), C VARCHAR(32), D VARCHAR(32), E VARCHAR(32), PRIMARY KEY (SETNAME, ID));"
    echo "GRANT USAGE ON SCHEMA bench TO websql_client;"
    echo "GRANT SELECT ON bench.t TO websql_client;"
    echo "INSERT INTO system.sysappls (APPL_NAME, VERSION, LEVEL, TIMESTAMP) VALUES ('BENCH', '01.00.00', '00', '1261201000000000');"
    echo "INSERT INTO system.systables (APPL_NAME, TABL_NAME) VALUES ('BENCH', 'T');"
    echo "COMMIT;"
  } >> "$home/schema/postgresql/demo.sql"
  bench_hub_conf "$home" "$port"
  export WEBSQL_LIB=$PWD/$build/libwebsql.so
  "$build/hosts/hub/websql-hub" init --home "$home" --demo --database "$base/bench" >"$work/init.log" 2>&1 || { cat "$work/init.log"; exit 1; }
  # The rows (texts of letters, digits, '_', '-' and '.': nothing to escape), as the superuser.
  sqlite3 -separator "$(printf '\t')" "$rowsdb" \
    "SELECT 'B1', ID, A, B, C, D, E FROM T WHERE ID <= 1 UNION ALL SELECT 'B$rows', ID, A, B, C, D, E FROM T WHERE ID <= $rows" |
    "$(cat "$work/pg/bindir")/psql" -q -d "$base/bench" -c "COPY bench.t FROM STDIN"
  echo "$password" | "$build/hosts/hub/websql-hub" user add bench --password-stdin --home "$home" >/dev/null
  "$build/hosts/hub/websql-hub" start --home "$home" >"$work/hub.log" 2>&1 &
  hub_pid=$!
  for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/soap/wgxhsoap.htm" && break
    sleep 0.1
  done
fi

hwm() { awk '/^VmHWM:/ {print $2 * 1024}' "/proc/$hub_pid/status"; }
# The peak starts again from the current RSS (the log-on's password hash alone takes 64 MiB
# once, and would hide the answers' peak).
reset_hwm() { echo 5 > "/proc/$hub_pid/clear_refs"; }
post() {  # $1 envelope file, $2 answer file
  curl -sf -H 'Content-Type: text/xml' --data-binary @"$1" "http://127.0.0.1:$port/soap/" > "$2"
}
bench_envelope "$password" 1 > "$work/small.xml"
bench_envelope "$password" "$rows" > "$work/large.xml"
for _ in $(seq 20); do post "$work/small.xml" "$work/small.out"; done
reset_hwm
base=$(hwm)
post "$work/large.xml" "$work/large.0"
one=$(hwm)
size=$(wc -c < "$work/large.0")
got=$(grep -o '<ROW>' "$work/large.0" | wc -l)
[ "$got" -eq "$rows" ] || { echo "the answer holds $got rows, not $rows"; exit 1; }

reset_hwm
base_many=$(hwm)
pids=()
for i in $(seq "$parallel"); do post "$work/large.xml" "$work/large.$i" & pids+=($!); done
for p in "${pids[@]}"; do wait "$p"; done
many=$(hwm)
for i in $(seq "$parallel"); do cmp -s "$work/large.0" "$work/large.$i" || { echo "answer $i differs"; exit 1; }; done

awk -v rows="$rows" -v size="$size" -v base="$base" -v one="$one" -v many="$many" -v base_many="$base_many" -v n="$parallel" -v backend="$backend" 'BEGIN {
  printf "%s: ", backend
  printf "answer of %d rows: %d bytes; hub RSS after warm-up %.1f MB, after the first answer %.1f MB\n", rows, size, base / 1e6, base_many / 1e6
  printf "  1 request:  peak RSS growth %6.1f MB = %5.2f x the answer (goal 1.5)\n", (one - base) / 1e6, (one - base) / size
  printf "  %d at once: peak RSS growth %6.1f MB = %5.2f x the answer (goal about 12)\n", n, (many - base_many) / 1e6, (many - base_many) / size
}'
