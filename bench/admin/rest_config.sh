#!/bin/sh
# REST speed of the running program beside nginx (python3's http.server when
# nginx is missing) serving the same JSON bytes, in a private network
# namespace with only lo up: GET of the default domain's configuration with
# a system administrator's session, keep-alive over 4 connections with wrk;
# also the wall time of that administrator's log-in (the page, then the
# form, whose redirect is held back a second). Needs root, ip, curl, wrk;
# prints the figures and the ratio of the request rates.
# Usage: bench/admin/rest_config.sh [build folder] [seconds]
set -eu
tree=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$tree/build}" && pwd)
seconds=${2:-10}
ns=vantrel-rest-bench-$$
work=$(mktemp -d /tmp/vantrel-rest-bench-XXXXXX)
server=""
peer=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  ip netns delete "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
ip netns add "$ns"
ip netns exec "$ns" ip link set lo up
in_ns() { ip netns exec "$ns" "$@"; }

chmod 755 "$work"
mkdir -p "$work/run" "$work/peer/rest/domain/localhost"
in_ns "$build/vantrel" --no-daemon --dir "$work/run" --http-port 8080 --https-port 8443 \
  > "$work/vantrel.txt" 2>&1 &
server=$!
for _ in $(seq 150); do
  in_ns curl -s -o /dev/null http://127.0.0.1:8080/login.htm && break
  sleep 0.1
done

# One log-in of the system administrator (no password on a first start).
jar="$work/admin.jar"
start=$(date +%s%N)
in_ns curl -s -m 10 -c "$jar" -b "$jar" -o /dev/null http://127.0.0.1:8080/login.htm
in_ns curl -s -m 10 -c "$jar" -b "$jar" -o /dev/null \
  --data 'login=1&login_account=admin&login_password=' http://127.0.0.1:8080/login.htm
end=$(date +%s%N)
echo "== log-in of the system administrator: $(( (end - start) / 1000000 )) ms"
session=$(awk '$6=="session"{print $7}' "$jar")
path=rest/domain/localhost/config
in_ns curl -s -m 10 -H "Cookie: session=$session" -o "$work/peer/$path" "http://127.0.0.1:8080/$path"
echo "== answer: $(wc -c < "$work/peer/$path") bytes of JSON"
chmod -R a+rX "$work/peer"

if command -v nginx > /dev/null; then
  peer_name="nginx (1 worker)"
  cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/json;
  server { listen 127.0.0.1:8081; root $work/peer; }
}
CONF
  in_ns nginx -c "$work/nginx.conf"
else
  peer_name="python3 -m http.server"
  (cd "$work/peer" && exec ip netns exec "$ns" python3 -m http.server -b 127.0.0.1 8081 \
    > /dev/null 2>&1) &
  peer=$!
fi
for _ in $(seq 150); do
  in_ns curl -s -o /dev/null "http://127.0.0.1:8081/$path" && break
  sleep 0.1
done

rate() {
  in_ns wrk -t2 -c4 -d"${seconds}s" -H "Cookie: session=$session" "http://127.0.0.1:$1/$path" \
    | tee /dev/stderr | awk '/Requests\/sec/{print $2}'
}
ours=$(rate 8080 2> "$work/ours.txt")
echo "== vantrel"
grep -E 'Requests/sec|Latency|Non-2xx' "$work/ours.txt"
theirs=$(rate 8081 2> "$work/theirs.txt")
echo "== $peer_name"
grep -E 'Requests/sec|Latency|Non-2xx' "$work/theirs.txt"
echo "== ratio vantrel / $peer_name: $(echo "$ours $theirs" | awk '{printf "%.2f", $1 / $2}')"
