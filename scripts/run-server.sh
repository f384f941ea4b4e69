#!/usr/bin/env bash
# Builds the server and starts it in the foreground with its working folder
# in ./run, HTTP on 8080 and HTTPS on 8443.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF
cmake --build "$top/build" --target vantrel
mkdir -p "$top/run"
"$top/scripts/make-prompts.sh" "$top/run"
exec "$top/build/vantrel" --no-daemon --dir "$top/run" --http-port 8080 --https-port 8443 --default "" "$@"
