#!/bin/sh
# Static-file speed of the running program beside nginx (python3's
# http.server when nginx is missing) on the same files, in a private network
# namespace with only lo up: a 10 KB file of the web folder (a file below a
# subfolder, served without a session) and a built-in file (favicon.ico),
# keep-alive over 4 connections with wrk. Needs root, ip, wrk; prints wrk's
# figures. Usage: bench/web/server/static_files.sh [build folder] [seconds]
set -eu
tree=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$tree/build}" && pwd)
seconds=${2:-10}
ns=vantrel-static-bench-$$
work=$(mktemp -d /tmp/vantrel-static-bench-XXXXXX)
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
mkdir -p "$work/run/html/css" "$work/peer/css"
head -c 7680 /dev/urandom | base64 -w 76 | head -c 10240 > "$work/run/html/css/ten.css"
cp "$work/run/html/css/ten.css" "$work/peer/css/ten.css"
cp "$tree/web/server/files/favicon.ico" "$work/peer/favicon.ico"
chmod -R a+rX "$work/peer"

in_ns "$build/vantrel" --no-daemon --dir "$work/run" --http-port 8080 --https-port 8443 \
  > "$work/vantrel.txt" 2>&1 &
server=$!
if command -v nginx > /dev/null; then
  peer_name="nginx (1 worker)"
  cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  types { text/css css; image/x-icon ico; }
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
  in_ns curl -s -o /dev/null http://127.0.0.1:8080/favicon.ico && \
    in_ns curl -s -o /dev/null http://127.0.0.1:8081/favicon.ico && break
  sleep 0.1
done

run() {
  echo "== $1: $2"
  in_ns wrk -t2 -c4 -d"${seconds}s" "http://127.0.0.1:$3/$2" | grep -E 'Requests/sec|Transfer/sec|Latency|Non-2xx'
}
run vantrel css/ten.css 8080
run "$peer_name" css/ten.css 8081
run vantrel favicon.ico 8080
run "$peer_name" favicon.ico 8081
