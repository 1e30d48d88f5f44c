#!/usr/bin/env bash
# Serving a 10 KB file with keep-alive from 64 connections (wrk): the gateway's file server
# (websql-hub) side by side with a bare libmicrohttpd server that answers the same bytes
# from memory. Prints both request rates and their ratio (goal: at least 0.8).
#   bench/file_server.sh [BUILD_DIR]     (default build/normal; built with WEBSQL_BENCH=ON)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/normal}
duration=${BENCH_DURATION:-10s}
threads=${BENCH_THREADS:-4}
cmake --build "$build" --target websql websql-hub bare_http_server >/dev/null
. bench/hub_lib.sh

mkdir -p "$work/home/HTML"
head -c 10240 /dev/urandom | base64 -w 100 | head -c 10240 > "$work/page.htm"
cp "$work/page.htm" "$work/home/HTML/page.htm"
hub_port=${BENCH_HUB_PORT:-19381}
bare_port=${BENCH_BARE_PORT:-19382}

WGX_HTTP_PORT=$hub_port "$build/hosts/hub/websql-hub" start --home "$work/home" >"$work/hub.log" 2>&1 &
hub_pid=$!
"$build/bench/bare_http_server" "$bare_port" "$work/page.htm" &
bare_pid=$!
for i in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$hub_port/soap/page.htm" && curl -sf -o /dev/null "http://127.0.0.1:$bare_port/" && break
  sleep 0.1
done
cmp <(curl -s "http://127.0.0.1:$hub_port/soap/page.htm") "$work/page.htm"

rate() {  # wrk's requests per second for a URL
  wrk -t"$threads" -c64 -d"$duration" "$1" | awk '/^Requests\/sec:/ {print $2}'
}
wrk -t"$threads" -c64 -d2s "http://127.0.0.1:$hub_port/soap/page.htm" >/dev/null  # warm-up
wrk -t"$threads" -c64 -d2s "http://127.0.0.1:$bare_port/" >/dev/null
# Alternating rounds, the best of each: other load on the machine moves single figures.
hub_rate=0; bare_rate=0
for round in 1 2 3; do
  h=$(rate "http://127.0.0.1:$hub_port/soap/page.htm")
  b=$(rate "http://127.0.0.1:$bare_port/")
  hub_rate=$(awk -v a="$hub_rate" -v b="$h" 'BEGIN { print (b > a ? b : a) }')
  bare_rate=$(awk -v a="$bare_rate" -v b="$b" 'BEGIN { print (b > a ? b : a) }')
done
echo "10 KB file, keep-alive, 64 connections, best of 3 rounds of $duration, wrk -t$threads"
echo "  websql-hub file server : $hub_rate requests/s"
echo "  bare libmicrohttpd     : $bare_rate requests/s"
awk -v a="$hub_rate" -v b="$bare_rate" 'BEGIN { printf "  ratio                  : %.2f (goal 0.80)\n", a / b }'
