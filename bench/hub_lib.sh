# Shared by the benchmark scripts (sourced, not run): a work folder removed at exit with the
# servers the script started, and a validating websql-hub in a fresh home.
#   needs: $build (build folder)

work=$(mktemp -d)
hub_pid=""; bare_pid=""
bench_cleanup() {
  [ -n "$hub_pid" ] && kill -TERM "$hub_pid" 2>/dev/null && wait "$hub_pid" 2>/dev/null || true
  [ -n "$bare_pid" ] && kill -TERM "$bare_pid" 2>/dev/null && wait "$bare_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap bench_cleanup EXIT

# bench_home HOME: a hub home whose schema/ is the repository's (callers append rows to
# HOME/schema/demo.sql before bench_start_hub).
bench_home() {
  mkdir -p "$1/schema"
  cp schema/*.sql "$1/schema/"
}

# bench_reference_table HOME DATABASE N...: a table BENCH.T in the hub home HOME (catalog
# and rows, before bench_start_hub) of a bench application whose attributes are named like
# the reference server's columns (A to E): for each N, the set "BN" of the first N rows of
# the reference database DATABASE (table T). QW_Get of columns A to E with the filter
# SETNAME;EQ;BN answers the rows the reference server answers for N.
bench_reference_table() {
  local home=$1 database=$2 n col
  shift 2
  [ -d "$home/attrlib" ] || cp -r attrlib "$home/attrlib"
  {
    echo "# The benchmark's table: the reference server's rows, in sets of 1, 100, 1000 ... rows."
    printf 'entr ATTR\nappl BENCH\ntabl T\nname Bench_T.SETNAME\ncolu SETNAME\ntype 2\nslng 8\n'
    printf 'entr ATTR\nname Bench_T.ID\ncolu ID\ntype 1\nslng 4\n'
    for col in A B C D E; do printf 'entr ATTR\nname Bench_T.%s\ncolu %s\ntype 2\nslng 32\n' "$col" "$col"; done
  } > "$home/attrlib/bench.atr"
  {
    echo "BEGIN;"
    echo "CREATE TABLE \"BENCH.T\" (SETNAME VARCHAR(8) NOT NULL, ID INTEGER NOT NULL, A VARCHAR(32), B VARCHAR(32), C VARCHAR(32), D VARCHAR(32), E VARCHAR(32), PRIMARY KEY (SETNAME, ID));"
    echo "INSERT INTO \"SYSTEM.SYSAPPLS\" (APPL_NAME, VERSION, LEVEL, TIMESTAMP) VALUES ('BENCH', '01.00.00', '00', '1261201000000000');"
    echo "INSERT INTO \"SYSTEM.SYSTABLES\" (APPL_NAME, TABL_NAME) VALUES ('BENCH', 'T');"
    for n in "$@"; do
      sqlite3 "$database" "SELECT printf('INSERT INTO \"BENCH.T\" VALUES (%Q, %d, %Q, %Q, %Q, %Q, %Q);', 'B$n', ID, A, B, C, D, E) FROM T WHERE ID <= $n ORDER BY ID"
    done
    echo "COMMIT;"
  } >> "$home/schema/demo.sql"
}

# bench_envelope PASSWORD N: the QW_Get envelope of user "bench" for the rows of set BN.
bench_envelope() {
  printf '%s' "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><QW_Get><userid>bench</userid><password>$1</password><table>BENCH.T</table><column>A</column><column>B</column><column>C</column><column>D</column><column>E</column><filter>SETNAME;EQ;B$2</filter></QW_Get></SOAP-ENV:Body></SOAP-ENV:Envelope>"
}

# The hub.conf of a benchmark hub: a validating hub on 127.0.0.1:PORT with the shipped
# attribute files.
bench_hub_conf() {
  local home=$1 port=$2
  cat > "$home/hub.conf" <<CONF
LOCAL_ALIAS=HUB_LOCAL
QRV_NAME=HUB_LOCAL
VALIDATE=YES
WGX_HTTP_ADDRESS=127.0.0.1
WGX_HTTP_PORT=$port
QW_ATTRLIB=attrlib
CONF
}

# bench_start_hub HOME PORT PASSWORD: creates the database with the demo data, the user
# "bench" with PASSWORD, starts a validating hub on 127.0.0.1:PORT and waits until it
# answers; sets hub_pid.
bench_start_hub() {
  local home=$1 port=$2 password=$3
  # Another run (of this script or of another one) on the port would answer in its place.
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
    echo "port $port is in use: set BENCH_HUB_PORT (or the script's port setting) to a free one" >&2
    exit 1
  fi
  bench_hub_conf "$home" "$port"
  export WEBSQL_LIB=$PWD/$build/libwebsql.so
  "$build/hosts/hub/websql-hub" init --home "$home" --demo >"$work/init.log" 2>&1 || { cat "$work/init.log"; exit 1; }
  echo "$password" | "$build/hosts/hub/websql-hub" user add bench --password-stdin --home "$home" >/dev/null
  WGX_HTTP_PORT=$port "$build/hosts/hub/websql-hub" start --home "$home" >"$work/hub.log" 2>&1 &
  hub_pid=$!
  local i
  for i in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/soap/wgxhsoap.htm" && break
    sleep 0.1
  done
}
