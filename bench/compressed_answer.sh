#!/usr/bin/env bash
# Compressed answers beside plain ones: QW_Get of BENCH_ROWS (default 1000) rows from a
# validating websql-hub, asked without Accept-Encoding, with gzip and with deflate, for two
# tables: "random", the reference server's rows (5 texts of random letters, which compress
# least), and "systems", managed systems as a hub lists them (Q7SRV.INODESTS: node names,
# hub, product, affinities; repetitive as monitoring data is).
# Prints, side by side, the answer's bytes on the wire, requests per second and the hub's
# CPU microseconds per request (user+sys over the run / requests), medians of BENCH_ROUNDS
# interleaved rounds (the machine is shared: absolute figures move from run to run). The
# coded answers are checked first: each decodes to the plain answer. Then the memory of one
# large answer (BENCH_LARGE_ROWS random rows, default 100,000; 0 skips it) plain and gzip:
# the hub's peak RSS growth over the request (as bench/large_answer.sh measures it), of the
# third request of each, alternating.
#   bench/compressed_answer.sh [BUILD_DIR]     (default build/normal)
# Settings (defaults): BENCH_ROWS=1000 BENCH_CONNS=64 BENCH_ROUNDS=3 BENCH_DURATION=5s
#   BENCH_THREADS=4 (wrk threads) BENCH_HUB_PORT=29397 BENCH_REF_SRC=../shared/bench-reference
#   BENCH_REF_DIR=BUILD_DIR/bench-reference (its mkdb makes the rows); the hub's own
#   WGX_GZIP_LEVEL and WGX_GZIP_MIN_BYTES when set.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/normal}
rows=${BENCH_ROWS:-1000}
large=${BENCH_LARGE_ROWS:-100000}
conns=${BENCH_CONNS:-64}
rounds=${BENCH_ROUNDS:-3}
duration=${BENCH_DURATION:-5s}
threads=${BENCH_THREADS:-4}
port=${BENCH_HUB_PORT:-29397}
ref_src=${BENCH_REF_SRC:-$(cd .. && pwd)/shared/bench-reference}
export BENCH_REF_DIR=${BENCH_REF_DIR:-$PWD/$build/bench-reference}
cmake --build "$build" --target websql websql-hub >/dev/null
"$ref_src/build.sh" >/dev/null
. bench/hub_lib.sh

rowsdb=$work/rows.db
"$BENCH_REF_DIR/bin/mkdb" "$rowsdb" "$((large > rows ? large : rows))" >/dev/null
home=$work/home
bench_home "$home"
if [ "$large" -gt 0 ]; then bench_reference_table "$home" "$rowsdb" "$rows" "$large"
else bench_reference_table "$home" "$rowsdb" "$rows"; fi
{
  echo "BEGIN;"
  for i in $(seq "$rows"); do
    printf "INSERT INTO \"Q7SRV.INODESTS\" (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) VALUES ('Primary:BENCH%05d:NT', 'HUB_LOCAL', 'Y', 'Primary:BENCH%05d:NT', 'BN', 'AFF.WINDOWS.00000000000000000000002');\n" "$i" "$i"
  done
  echo "COMMIT;"
} >> "$home/schema/demo.sql"
password=bench-pw-1
bench_start_hub "$home" "$port" "$password"
url=http://127.0.0.1:$port/soap/
bench_envelope "$password" "$rows" > "$work/random.xml"
printf '%s' "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><QW_Get><userid>bench</userid><password>$password</password><table>Q7SRV.INODESTS</table><column>NODE</column><column>THRUNODE</column><column>Q7ONLINE</column><column>PRODUCT</column><column>AFFINITIES</column><filter>PRODUCT;EQ;BN</filter></QW_Get></SOAP-ENV:Body></SOAP-ENV:Envelope>" > "$work/systems.xml"
datasets="random systems"

# The codings asked for: the name printed, the Accept-Encoding sent ("" none).
codings="plain gzip deflate"
accept_of() { case $1 in plain) echo "" ;; *) echo "$1" ;; esac; }

decode() {  # $1 coding, $2 file: the decoded bytes on standard output
  case $1 in
    plain) cat "$2" ;;
    gzip) gzip -dc < "$2" ;;
    deflate) python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))' < "$2" ;;
  esac
}
for d in $datasets; do
  for c in $codings; do
    accept=$(accept_of "$c")
    curl -sf -H 'Content-Type: text/xml' ${accept:+-H "Accept-Encoding: $accept"} -D "$work/$d.$c.head" \
      --data-binary @"$work/$d.xml" "$url" > "$work/$d.$c.body"
    decode "$c" "$work/$d.$c.body" > "$work/$d.$c.plain"
    cmp -s "$work/$d.$c.plain" "$work/$d.plain.body" || { echo "the $d $c answer does not decode to the plain one"; exit 1; }
    if [ "$c" != plain ]; then
      grep -qi "^Content-Encoding: $c" "$work/$d.$c.head" || { echo "the $d $c answer is not coded"; exit 1; }
    fi
  done
  got=$(grep -o '<ROW>' "$work/$d.plain.body" | wc -l)
  [ "$got" -eq "$rows" ] || { echo "the hub answered $got rows of $d, not $rows"; exit 1; }
done

cat > "$work/post.lua" <<'LUA'
local f = assert(io.open(os.getenv("BENCH_BODY"), "rb")); wrk.body = f:read("*a"); f:close()
wrk.method = "POST"; wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
local accept = os.getenv("BENCH_ACCEPT")
if accept ~= nil and accept ~= "" then wrk.headers["Accept-Encoding"] = accept end
function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("WRKSTAT requests=%d rps=%.1f errors=%d non2xx=%d bytes=%d\n",
    summary.requests, summary.requests / (summary.duration / 1e6),
    e.connect + e.read + e.write + e.timeout, e.status, summary.bytes))
end
LUA
hub_cpu() { awk '{print $14 + $15}' "/proc/$hub_pid/stat"; }
run() {  # $1 dataset, $2 coding, $3 duration: "rps bytes_per_request cpu_us_per_request"
  local t0 t1
  t0=$(hub_cpu)
  BENCH_BODY=$work/$1.xml BENCH_ACCEPT=$(accept_of "$2") wrk -t"$threads" -c"$conns" -d"$3" \
    -s "$work/post.lua" "$url" > "$work/wrk.out" 2>&1
  t1=$(hub_cpu)
  awk -v t0="$t0" -v t1="$t1" -v tck="$(getconf CLK_TCK)" '/^WRKSTAT/ {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    if (f["errors"] + f["non2xx"] > 0) { print "errors" > "/dev/stderr"; exit 1 }
    printf "%.0f %.0f %.1f\n", f["rps"], f["requests"] ? f["bytes"] / f["requests"] : 0,
      f["requests"] ? (t1 - t0) / tck * 1e6 / f["requests"] : 0 }' "$work/wrk.out"
}
for d in $datasets; do for c in $codings; do run "$d" "$c" 1s >/dev/null; done; done  # warm-up

: > "$work/results"
for round in $(seq "$rounds"); do
  for d in $datasets; do
    for c in $codings; do
      line=$(run "$d" "$c" "$duration")
      echo "round $round $d $c: rps, bytes/request, cpu us/request = $line"
      echo "$d.$c $line" >> "$work/results"
    done
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
echo "QW_Get of $rows rows, wrk -t$threads -c$conns -d$duration, median of $rounds rounds" \
  "(WGX_GZIP_LEVEL=${WGX_GZIP_LEVEL:-1})"
printf '%-8s %-8s %12s %14s %12s %14s\n' table coding "answer bytes" "bytes/request" "requests/s" "cpu us/request"
for d in $datasets; do
  for c in $codings; do
    printf '%-8s %-8s %12d %14s %12s %14s\n' "$d" "$c" "$(wc -c < "$work/$d.$c.body")" \
      "$(awk -v k="$d.$c" '$1 == k {print $3}' "$work/results" | median)" \
      "$(awk -v k="$d.$c" '$1 == k {print $2}' "$work/results" | median)" \
      "$(awk -v k="$d.$c" '$1 == k {print $4}' "$work/results" | median)"
  done
done

[ "$large" -gt 0 ] || exit 0
bench_envelope "$password" "$large" > "$work/large.xml"
hwm() { awk '/^VmHWM:/ {print $2 * 1024}' "/proc/$hub_pid/status"; }
echo
echo "one answer of $large rows: the hub's peak RSS growth over the request"
# Each is measured once the other has run too: the allocator's pools are then grown for both
# (the first answers of a hub grow them, and the freed pages of one would hide the other's).
for c in plain gzip plain gzip plain gzip; do
  accept=$(accept_of "$c")
  echo 5 > "/proc/$hub_pid/clear_refs"
  base=$(hwm)
  curl -sf -H 'Content-Type: text/xml' ${accept:+-H "Accept-Encoding: $accept"} --data-binary @"$work/large.xml" \
    "$url" > "$work/large.$c"
  peak=$(hwm)
  echo "$c $((peak - base))" >> "$work/growth"
done
decode gzip "$work/large.gzip" | cmp -s - "$work/large.plain" || { echo "the large gzip answer does not decode to the plain one"; exit 1; }
for c in plain gzip; do
  awk -v c="$c" -v sent="$(wc -c < "$work/large.$c")" -v plain="$(wc -c < "$work/large.plain")" '$1 == c { g = $2 }
    END { printf "%-8s %12d bytes sent, peak RSS growth %7.1f MB (%.2f x the plain answer)\n", c, sent, g / 1e6, g / plain }' \
    "$work/growth"
done
