# What bench/soap_get.sh and bench/soap_get_pg.sh share, sourced after bench/hub_lib.sh once
# both servers run: the QW_Get envelope they post, wrk's request rate, and the check that
# both servers give the same bytes before a size is measured. Reads work, password,
# threads, hub_port and bare_port of the sourcing script.

envelope() {  # the QW_Get envelope for the rows of $1
  printf '%s' "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><QW_Get><userid>bench</userid><password>$password</password><table>DEMO.PROCESS</table><column>ORIGINNODE</column><column>PID</column><column>NAME</column><column>MEMKB</column><filter>ORIGINNODE;EQ;$1</filter></QW_Get></SOAP-ENV:Body></SOAP-ENV:Envelope>"
}
rate() {  # wrk's requests per second for a POST of file $2 to URL $1 for $3
  cat > "$work/post.lua" <<LUA
local f = io.open("$2", "rb"); wrk.body = f:read("*a"); f:close()
wrk.method = "POST"; wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
LUA
  wrk -t"$threads" -c64 -d"$3" -s "$work/post.lua" "$1" | awk '/^Requests\/sec:/ {print $2}'
}
# The envelope of set $1 in $work/$1.xml, both answers in $work/$1.hub and $work/$1.bare
# (the script stops when they differ), then both servers warmed up for 2 s.
prepare_set() {
  envelope "$1" > "$work/$1.xml"
  curl -s -H 'Content-Type: text/xml' --data-binary @"$work/$1.xml" "http://127.0.0.1:$hub_port/soap/" > "$work/$1.hub"
  curl -s -H 'Content-Type: text/xml' --data-binary @"$work/$1.xml" "http://127.0.0.1:$bare_port/" > "$work/$1.bare"
  if ! cmp -s "$work/$1.hub" "$work/$1.bare"; then
    echo "answers differ for $1:"; diff <(head -c 2000 "$work/$1.hub") <(head -c 2000 "$work/$1.bare") | head -20
    exit 1
  fi
  rate "http://127.0.0.1:$hub_port/soap/" "$work/$1.xml" 2s >/dev/null
  rate "http://127.0.0.1:$bare_port/" "$work/$1.xml" 2s >/dev/null
}
