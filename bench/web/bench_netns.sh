# Shared by the web benchmark scripts (sourced, not run): a private network
# namespace with only lo up and a work folder, both removed on exit; the
# program in it on ports 8080/8443; a static peer on 8081 (nginx with one
# worker, python3's http.server when nginx is missing).
#
#   . "$tree/bench/web/bench_netns.sh"
#   bench_netns NAME         # sets ns, work; in_ns CMD... runs in it
#   bench_vantrel BUILD      # starts the program on $work/run, waits for it
#   bench_peer TYPES         # serves $work/peer; TYPES: nginx types lines;
#                            # sets peer_name; waits until PATH answers
#                            # (bench_peer_wait PATH)
server=""
peer=""
bench_cleanup() {
  # A killed process's wait fails; under set -e that would end the clean-up
  # before the namespace and the folder are gone.
  set +e
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  ip netns delete "$ns" 2>/dev/null
  rm -rf "$work"
}

bench_netns() {
  ns=vantrel-$1-bench-$$
  work=$(mktemp -d "/tmp/vantrel-$1-bench-XXXXXX")
  trap bench_cleanup EXIT INT TERM
  ip netns add "$ns"
  ip netns exec "$ns" ip link set lo up
  chmod 755 "$work"
  mkdir -p "$work/run" "$work/peer"
}

in_ns() { ip netns exec "$ns" "$@"; }

bench_vantrel() {
  in_ns "$1/vantrel" --no-daemon --dir "$work/run" --http-port 8080 --https-port 8443 \
    > "$work/vantrel.txt" 2>&1 &
  server=$!
  for _ in $(seq 150); do
    in_ns curl -s -o /dev/null http://127.0.0.1:8080/favicon.ico && break
    sleep 0.1
  done
}

bench_peer() {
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
  $1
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
}

bench_peer_wait() {
  for _ in $(seq 150); do
    in_ns curl -s -o /dev/null "http://127.0.0.1:8081/$1" && break
    sleep 0.1
  done
}
