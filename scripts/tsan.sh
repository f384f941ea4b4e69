#!/usr/bin/env bash
# Builds the tree under ThreadSanitizer and runs every test. Every process
# (test programs, their child processes and the servers whole-server tests
# start) writes its reports into <build>/tsan-reports; the run fails when a
# test fails or any report was written. Not part of CI: the sanitized build
# and run take far longer than the plain suite.
# Usage: [JOBS=n] scripts/tsan.sh [build-folder] [extra ctest options]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build=${1:-$top/build-tsan}
shift || true
jobs=${JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -G Ninja -DVANTREL_SANITIZE=thread -DVANTREL_BENCH=OFF "${launcher[@]}"
ninja -C "$build" -j "$jobs"
reports="$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="second_deadlock_stack=1 log_path=$reports/report ${TSAN_OPTIONS:-}"
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") || status=$?
if compgen -G "$reports/report.*" >/dev/null; then
  for f in "$reports"/report.*; do
    echo "== $f"
    head -n 60 "$f"
  done
  echo "ThreadSanitizer wrote $(ls "$reports" | wc -l) report file(s) in $reports"
  status=1
fi
exit "$status"
