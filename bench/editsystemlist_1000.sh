#!/usr/bin/env bash
# editsystemlist with many names against a validating websql-hub on 127.0.0.1: one forced
# run adds BENCH_MEMBERS (default 1000) managed systems of 32-character names to a list,
# a second run deletes them again. Prints the wall time of each run and its rate of
# statements and of SOAP calls (websql-cli sends each statement of a batch as its own call;
# the checks add one call for the list and one per 100 names to add).
#   bench/editsystemlist_1000.sh [BUILD_DIR]     (default build/normal)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/normal}
members=${BENCH_MEMBERS:-1000}
port=${BENCH_HUB_PORT:-19393}
cmake --build "$build" --target websql websql-hub websql-cli >/dev/null
. bench/hub_lib.sh

home=$work/home
bench_home "$home"
aff=AFF.LINUX.0000000000000000000000001
name() { printf 'BENCH_%04d_ABCDEFGHIJKLMNOPQRSTU' "$1"; }  # 32 characters
{
  echo "BEGIN;"
  for i in $(seq "$members"); do
    n=$(name "$i")
    echo "INSERT INTO \"Q7SRV.INODESTS\" (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) VALUES ('$n', 'HUB_LOCAL', 'Y', '$n', 'LZ', '$aff');"
  done
  echo "INSERT INTO \"Q7SRV.TNODELST\" (NODE, NODELIST, AFFINITIES, LOCFLAG, LSTDATE, LSTUSRPRF, NODETYPE, QIBCLASSID) VALUES ('Primary:web1:LZ', 'Bench_List', '$aff', '', '', 'bench', 'M', '5529');"
  echo "COMMIT;"
} >> "$home/schema/demo.sql"
password=bench-pw-1
bench_start_hub "$home" "$port" "$password"

names=$(for i in $(seq "$members"); do name "$i"; echo; done | tr '\n' ' ')
checks=$(( (members + 99) / 100 ))
run() {  # $1 what, $2 option, $3 SOAP calls besides the statements
  local start end
  start=$(date +%s.%N)
  WEBSQL_PASSWORD=$password "$build/hosts/cli/websql-cli" --hub "http://127.0.0.1:$port/soap" --user bench \
    editsystemlist -l Bench_List "$2" $names -f > "$work/cli.out" 2>&1 || { cat "$work/cli.out"; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$members" -v c="$3" -v w="$1" \
    'BEGIN { t = e - s; printf "editsystemlist %s %d members: %.2f s wall, %.0f statements/s, %.0f SOAP calls/s\n", w, n, t, n / t, (n + c) / t }'
}
run adding -a $((checks + 1))
rows=$(sqlite3 "$home/data/hub.db" "SELECT COUNT(*) FROM \"Q7SRV.TNODELST\" WHERE NODELIST = 'Bench_List'")
[ "$rows" -eq $((members + 1)) ] || { echo "the list holds $rows rows, not $((members + 1))"; exit 1; }
run deleting -d 1
