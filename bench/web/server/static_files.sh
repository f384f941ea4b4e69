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
. "$tree/bench/web/bench_netns.sh"
bench_netns static
mkdir -p "$work/run/html/css" "$work/peer/css"
head -c 7680 /dev/urandom | base64 -w 76 | head -c 10240 > "$work/run/html/css/ten.css"
cp "$work/run/html/css/ten.css" "$work/peer/css/ten.css"
cp "$tree/web/server/files/favicon.ico" "$work/peer/favicon.ico"

bench_vantrel "$build"
bench_peer "types { text/css css; image/x-icon ico; }"
bench_peer_wait favicon.ico

run() {
  echo "== $1: $2"
  in_ns wrk -t2 -c4 -d"${seconds}s" "http://127.0.0.1:$3/$2" | grep -E 'Requests/sec|Transfer/sec|Latency|Non-2xx'
}
run vantrel css/ten.css 8080
run "$peer_name" css/ten.css 8081
run vantrel favicon.ico 8080
run "$peer_name" favicon.ico 8081
