#!/bin/sh
# The directory page of 1,000 extensions over HTTP: the running program
# expands it for the logged-in user 100 (wrk with the session cookie), and
# nginx serves the same page saved as a static file. In a private network
# namespace with only lo up; needs root, ip, curl, wrk and nginx, and the
# built list_page_bench (which writes the configuration). Prints wrk's
# figures. Usage: bench/web/templates/list_page.sh [build folder] [seconds]
set -eu
tree=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$tree/build}" && pwd)
seconds=${2:-10}
ns=vantrel-list-bench-$$
work=$(mktemp -d /tmp/vantrel-list-bench-XXXXXX)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  ip netns delete "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
ip netns add "$ns"
ip netns exec "$ns" ip link set lo up
in_ns() { ip netns exec "$ns" "$@"; }

chmod 755 "$work"
mkdir -p "$work/run/html" "$work/peer"
VANTREL_DIRECTORY_FOLDER="$work/run" "$build/bench/web_templates_list_page_bench" \
  --benchmark_filter=directory_1000_plain_cpp --benchmark_min_time=0.01 > /dev/null
# The page the in-process benchmark expands, as a page of the web folder.
cat > "$work/run/html/directory.htm" <<'PAGE'
<table>{loop start adrbook 1000}<tr><td>{ssi varh first_name}</td><td>{ssi varh last_name}</td><td>{ssi varh name}</td><td><a href="tel:{ssi varv number}">{ssi varh display}</a></td></tr>{loop end}</table>
PAGE

in_ns "$build/vantrel" --no-daemon --dir "$work/run" --http-port 8080 --https-port 8443 \
  > "$work/vantrel.txt" 2>&1 &
server=$!
for _ in $(seq 150); do
  in_ns curl -s -o /dev/null http://127.0.0.1:8080/favicon.ico && break
  sleep 0.1
done
jar="$work/jar"
in_ns curl -s -o /dev/null -c "$jar" -b "$jar" http://127.0.0.1:8080/login.htm
in_ns curl -s -o /dev/null -c "$jar" -b "$jar" \
  --data 'login=1&login_account=100&login_password=bench' http://127.0.0.1:8080/login.htm
cookie=$(awk '$6 == "session" { print $7 }' "$jar")
in_ns curl -s -b "$jar" -o "$work/peer/directory.htm" http://127.0.0.1:8080/directory.htm
echo "page: $(wc -c < "$work/peer/directory.htm") bytes, $(grep -o '<tr>' "$work/peer/directory.htm" | wc -l) rows"
chmod -R a+rX "$work/peer"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  types { text/html htm; }
  server { listen 127.0.0.1:8081; root $work/peer; }
}
CONF
in_ns nginx -c "$work/nginx.conf"
sleep 0.3
echo "== vantrel, expanded per request (session cookie)"
in_ns wrk -t2 -c4 -d"${seconds}s" -H "Cookie: session=$cookie" http://127.0.0.1:8080/directory.htm \
  | grep -E 'Requests/sec|Transfer/sec|Latency|Non-2xx'
echo "== nginx (1 worker), the saved page"
in_ns wrk -t2 -c4 -d"${seconds}s" http://127.0.0.1:8081/directory.htm \
  | grep -E 'Requests/sec|Transfer/sec|Latency|Non-2xx'
