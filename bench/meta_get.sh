#!/usr/bin/env bash
# Meta request against separate calls: one QW_Export whose 10 QW_Get sub-requests each
# answer 10 rows (the output also goes to an export file, in a folder on /dev/shm when there
# is one, so that the disk's flush time is not what is measured), against
# the same 10 QW_Get posted as 10 calls, all over kept-alive connections to a validating
# websql-hub. wrk measures both; the figure is the time for the 10 results:
#   speed-up = (meta requests/s) / (QW_Get calls/s / 10)      (goal: at least 1.5)
#   bench/meta_get.sh [BUILD_DIR]     (default build/normal)
#   BENCH_DURATION=10s BENCH_CONNECTIONS="1 16"
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/normal}
duration=${BENCH_DURATION:-10s}
cmake --build "$build" --target websql websql-hub >/dev/null
. bench/hub_lib.sh

home=$work/home
bench_home "$home"
{
  echo "BEGIN;"
  for n in $(seq 10); do
    for i in $(seq 10); do
      echo "INSERT INTO \"DEMO.PROCESS\" (ORIGINNODE, PID, NAME, USERNAME, CPUPCT, MEMKB, TIMESTAMP) VALUES ('M$n', $i, 'proc$i', 'user', 1, $((i * 7)), '1261222080000000');"
    done
  done
  echo "COMMIT;"
} >> "$home/schema/demo.sql"
port=${BENCH_HUB_PORT:-19393}
password=bench-pw-1
# The export folder: memory-backed where the machine has one.
exports=$work/exports
[ -d /dev/shm ] && [ -w /dev/shm ] && exports=$(mktemp -d /dev/shm/websql-bench-XXXXXX)
mkdir -p "$exports"
trap 'bench_cleanup; case "$exports" in /dev/shm/*) rm -rf "$exports";; esac' EXIT
export WGX_EXPORT_DIRS=$exports
bench_start_hub "$home" "$port" "$password"
url="http://127.0.0.1:$port/soap/"

login="<userid>bench</userid><password>$password</password>"
get() {  # the QW_Get of the 10 rows of system M$1
  printf '%s' "<QW_Get>$2<table>DEMO.PROCESS</table><column>ORIGINNODE</column><column>PID</column><column>NAME</column><column>MEMKB</column><filter>ORIGINNODE;EQ;M$1</filter></QW_Get>"
}
wrap() { printf '%s' "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>$1</SOAP-ENV:Body></SOAP-ENV:Envelope>"; }

subs=""
for n in $(seq 10); do subs="$subs<request>$(get "$n" "")</request>"; done
wrap "<QW_Export>$login<filename>bench_meta.xml</filename>$subs</QW_Export>" > "$work/meta.xml"
# The single calls: wrk's script posts the 10 envelopes in turn on each connection.
for n in $(seq 10); do wrap "$(get "$n" "$login")" > "$work/get$n.xml"; done

curl -s -H 'Content-Type: text/xml' --data-binary @"$work/meta.xml" "$url" > "$work/meta.out"
rows=$(grep -o '<ROW>' "$work/meta.out" | wc -l)
if [ "$rows" -ne 100 ] || grep -q faultstring "$work/meta.out"; then
  echo "the meta request did not answer 100 rows:"; head -c 2000 "$work/meta.out"; exit 1
fi
for n in $(seq 10); do
  got=$(curl -s -H 'Content-Type: text/xml' --data-binary @"$work/get$n.xml" "$url" | grep -o '<ROW>' | wc -l)
  [ "$got" -eq 10 ] || { echo "QW_Get $n answered $got rows"; exit 1; }
done

cat > "$work/meta.lua" <<LUA
local f = io.open("$work/meta.xml", "rb"); wrk.body = f:read("*a"); f:close()
wrk.method = "POST"; wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
LUA
cat > "$work/gets.lua" <<LUA
local bodies = {}
for n = 1, 10 do local f = io.open("$work/get" .. n .. ".xml", "rb"); bodies[n] = f:read("*a"); f:close() end
local i = 0
request = function()
  i = i % 10 + 1
  return wrk.format("POST", nil, {["Content-Type"] = "text/xml; charset=utf-8"}, bodies[i])
end
LUA
rate() {  # requests/s of wrk with script $1 and $2 connections for $3
  wrk -t"$(( $2 < 4 ? $2 : 4 ))" -c"$2" -d"$3" -s "$1" "$url" | awk '/^Requests\/sec:/ {print $2}'
}
echo "10 QW_Get of 10 rows: one meta request against 10 calls, keep-alive, validating hub, best of 3 rounds of $duration"
for connections in ${BENCH_CONNECTIONS:-1 16}; do
  rate "$work/meta.lua" "$connections" 2s >/dev/null
  rate "$work/gets.lua" "$connections" 2s >/dev/null
  meta=0; gets=0
  for round in 1 2 3; do
    m=$(rate "$work/meta.lua" "$connections" "$duration")
    g=$(rate "$work/gets.lua" "$connections" "$duration")
    meta=$(awk -v a="$meta" -v b="$m" 'BEGIN { print (b > a ? b : a) }')
    gets=$(awk -v a="$gets" -v b="$g" 'BEGIN { print (b > a ? b : a) }')
  done
  awk -v c="$connections" -v m="$meta" -v g="$gets" \
    'BEGIN { printf "  %2d connections: meta %8.1f/s (%.2f ms for 10 results)  QW_Get %8.1f/s (%.2f ms for 10)  speed-up %.2f (goal 1.5)\n", c, m, 1000 * c / m, g, 10000 * c / g, m / (g / 10) }'
done
