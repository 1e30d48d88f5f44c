#!/usr/bin/env bash
# QW_Get against the reference server of ../shared/bench-reference (libmicrohttpd + expat +
# SQLite and nothing else), side by side: each round runs the reference, then a validating
# websql-hub, for every result size and connection count, and the figures are the medians
# of the per-round ratios (the machine is shared: absolute figures move from run to run).
# Both serve the same rows: the gateway's table BENCH.T (in the benchmark's hub home only)
# holds the reference database's rows; both answers are checked row by row before the runs.
#   bench/compare_reference.sh [BUILD_DIR]     (default build/normal)
# Settings (defaults): BENCH_ROWS="1 100 1000" BENCH_CONNS="64 256 1024" BENCH_ROUNDS=3
#   BENCH_DURATION=5s BENCH_THREADS=4 (wrk threads) BENCH_HUB_PORT=29391 BENCH_REF_PORT=29380
#   BENCH_REF_SRC=../shared/bench-reference (beside the checkout) BENCH_REF_DIR=BUILD_DIR/bench-reference
#   BENCH_HUB_MAX_CONNECTIONS (the gateway's connection limit; default 1024, or the most
#   connections of BENCH_CONNS and a sixteenth more when that is more)
# Prints one line per run, then per size and connection count: requests per second, CPU
# microseconds per request (server process user+sys over the run / requests), p99, answer
# bytes, and the gateway / reference ratios with the goals beside them.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/normal}
rows_list=${BENCH_ROWS:-1 100 1000}
conns_list=${BENCH_CONNS:-64 256 1024}
rounds=${BENCH_ROUNDS:-3}
duration=${BENCH_DURATION:-5s}
threads=${BENCH_THREADS:-4}
hub_port=${BENCH_HUB_PORT:-29391}
ref_port=${BENCH_REF_PORT:-29380}
ref_src=${BENCH_REF_SRC:-$(cd .. && pwd)/shared/bench-reference}
export BENCH_REF_DIR=${BENCH_REF_DIR:-$PWD/$build/bench-reference}
cmake --build "$build" --target websql websql-hub >/dev/null
"$ref_src/build.sh" >/dev/null
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
. bench/hub_lib.sh

# The gateway's rows: the reference database's first n rows as set Bn of BENCH.T.
home=$work/home
bench_home "$home"
bench_reference_table "$home" "$BENCH_REF_DIR/data/bench.db" $rows_list
password=bench-pw-1
# Every connection comes from one address: the per-address limit is lifted. The connection
# limit is the hub's default (1024, about the reference's 1020), or the most connections of
# a run and a sixteenth when that is more. Each thread takes at most its share of the limit:
# far above the connections (4096 for 1024) a few threads take most of a burst; close to
# them (68 for 64) every thread is kept busy beside wrk's on the same cores, and the
# slowest answers wait for a core (p99 2.5 times that of a limit of 1088).
max_conns=$(printf '%s\n' $conns_list | sort -n | tail -1)
limit=$((max_conns + max_conns / 16)); [ "$limit" -ge 1024 ] || limit=1024
export WGX_HTTP_MAX_PER_CLIENT=4096 WGX_HTTP_MAX_CONNECTIONS=${BENCH_HUB_MAX_CONNECTIONS:-$limit}
bench_start_hub "$home" "$hub_port" "$password"

# The values of each <ROW> of an answer, one row a line, tab-separated.
rows_of() {
  python3 -c '
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for row in re.findall(r"<ROW>(.*?)</ROW>", text, re.S):
    print("\t".join(v for _, v in re.findall(r"<([A-Za-z_][\w.]*)[^>]*>([^<]*)</\1>", row)))
' "$1"
}
# The wrk script of the gateway: the envelope of $1, and the WRKSTAT line the reference prints.
cat > "$work/post.lua" <<'LUA'
local f = assert(io.open(os.getenv("BENCH_BODY"), "rb")); wrk.body = f:read("*a"); f:close()
wrk.method = "POST"; wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("WRKSTAT requests=%d rps=%.1f p99_us=%d errors=%d non2xx=%d bytes=%d\n",
    summary.requests, summary.requests / (summary.duration / 1e6), latency:percentile(99),
    e.connect + e.read + e.write + e.timeout, e.status, summary.bytes))
end
LUA

# Reference and gateway answer the same rows.
for n in $rows_list; do
  bench_envelope "$password" "$n" > "$work/B$n.xml"
  curl -sf -H 'Content-Type: text/xml' --data-binary @"$work/B$n.xml" "http://127.0.0.1:$hub_port/soap/" > "$work/B$n.hub"
  "$BENCH_REF_DIR/bin/server" -m a -n "$n" -d "$BENCH_REF_DIR/data/bench.db" -p $((ref_port + 1)) -t 2 >"$work/ref.log" 2>&1 &
  ref_pid=$!
  for _ in $(seq 50); do grep -q "server: ready" "$work/ref.log" && break; sleep 0.05; done
  curl -sf --data-binary @"$ref_src/request.xml" "http://127.0.0.1:$((ref_port + 1))/" > "$work/B$n.ref"
  kill "$ref_pid"; wait "$ref_pid" 2>/dev/null || true
  if ! cmp -s <(rows_of "$work/B$n.hub") <(rows_of "$work/B$n.ref"); then
    echo "the answers of $n rows differ:"; diff <(rows_of "$work/B$n.hub") <(rows_of "$work/B$n.ref") | head -10
    exit 1
  fi
  got=$(rows_of "$work/B$n.hub" | wc -l)
  [ "$got" -eq "$n" ] || { echo "the gateway answered $got rows, not $n"; exit 1; }
done

hub_cpu() { awk '{print $14 + $15}' "/proc/$hub_pid/stat"; }
gateway_run() {  # $1 rows, $2 connections: one line of the reference's form
  local t0 t1
  t0=$(hub_cpu)
  BENCH_BODY=$work/B$1.xml wrk -t"$threads" -c"$2" -d"$duration" --latency -s "$work/post.lua" \
    "http://127.0.0.1:$hub_port/soap/" > "$work/wrk.out" 2>&1
  t1=$(hub_cpu)
  awk -v rows="$1" -v t0="$t0" -v t1="$t1" -v tck="$(getconf CLK_TCK)" '/^WRKSTAT/ {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    printf "gateway rows=%s rps=%.0f p99=%dus requests=%d errors=%d non2xx=%d resp_bytes=%.0f srv_cpu_us_per_req=%.1f\n",
      rows, f["rps"], f["p99_us"], f["requests"], f["errors"], f["non2xx"], f["requests"] ? f["bytes"] / f["requests"] : 0,
      f["requests"] ? (t1 - t0) / tck * 1e6 / f["requests"] : 0 }' "$work/wrk.out"
}
# Warm-up of the gateway (its caches, the password check) at each size.
for n in $rows_list; do BENCH_BODY=$work/B$n.xml wrk -t2 -c8 -d1s -s "$work/post.lua" "http://127.0.0.1:$hub_port/soap/" >/dev/null; done

: > "$work/results"
for round in $(seq "$rounds"); do
  for n in $rows_list; do
    for c in $conns_list; do
      ref=$(PORT=$ref_port WRK_T=$threads WRK_C=$c WRK_D=$duration "$ref_src/run.sh" "$n")
      gw=$(gateway_run "$n" "$c")
      echo "round $round c=$c  $ref" | cut -c1-200
      echo "round $round c=$c  $gw"
      echo "$round $n $c $ref $gw" >> "$work/results"
    done
  done
done

echo
echo "gateway / reference, median of $rounds interleaved rounds (wrk -t$threads -d$duration, validating hub)"
printf '%6s %6s | %9s %9s %6s | %8s %8s %6s | %8s %8s %6s | %8s %8s\n' rows conns "ref rps" "gw rps" ratio \
  "ref cpu" "gw cpu" ratio "ref p99" "gw p99" ratio "ref B" "gw B"
for n in $rows_list; do
  for c in $conns_list; do
    awk -v n="$n" -v c="$c" '
      function val(line, key,   m) { if (match(line, " " key "=[0-9.]+")) { m = substr(line, RSTART, RLENGTH); sub(/.*=/, "", m); return m + 0 } return 0 }
      function median(a, k,   i, j, t) { for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                        return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
      $2 == n && $3 == c {
        split($0, parts, " gateway "); r = parts[1]; g = " " parts[2]; k++
        rr[k] = val(r, "rps"); gr[k] = val(g, "rps"); rc[k] = val(r, "srv_cpu_us_per_req"); gc[k] = val(g, "srv_cpu_us_per_req")
        rp[k] = val(r, "p99"); gp[k] = val(g, "p99"); rb[k] = val(r, "resp_bytes"); gb[k] = val(g, "resp_bytes")
        er += val(r, "errors") + val(r, "non2xx"); eg += val(g, "errors") + val(g, "non2xx")
        q1[k] = gr[k] / rr[k]; q2[k] = gc[k] / rc[k]; q3[k] = gp[k] / rp[k]
      }
      END {
        goal = n >= 1000 ? 0.75 : 0.9
        printf "%6d %6d | %9.0f %9.0f %6.2f | %8.1f %8.1f %5.2fx | %7dus %7dus %5.2fx | %8d %8d   rps goal %.2f, p99 goal 1.3x%s\n",
          n, c, median(rr, k), median(gr, k), median(q1, k), median(rc, k), median(gc, k), median(q2, k),
          median(rp, k), median(gp, k), median(q3, k), median(rb, k), median(gb, k), goal,
          (er || eg) ? sprintf("  (errors: reference %d, gateway %d)", er, eg) : ""
      }' "$work/results"
  done
done
