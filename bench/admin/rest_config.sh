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
. "$tree/bench/web/bench_netns.sh"
bench_netns rest
mkdir -p "$work/peer/rest/domain/localhost"
bench_vantrel "$build"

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

bench_peer "default_type application/json;"
bench_peer_wait "$path"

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
