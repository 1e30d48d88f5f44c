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
  cat > "$home/hub.conf" <<CONF
LOCAL_ALIAS=HUB_LOCAL
QRV_NAME=HUB_LOCAL
VALIDATE=YES
WGX_HTTP_ADDRESS=127.0.0.1
WGX_HTTP_PORT=$port
QW_ATTRLIB=attrlib
CONF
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
