#!/usr/bin/env bash
# Builds everything (libraries, the program, tests, benchmarks and fuzz
# replays) with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test; any sanitizer report fails its test.
# Usage: scripts/test.sh [build-folder] [extra cmake options]
# (default folder build-test; -DVANTREL_SANITIZE= builds without sanitizers)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build=${1:-$top/build-test}
shift || true
cmake -S "$top" -B "$build" -G Ninja -DVANTREL_SANITIZE=address "$@"
cmake --build "$build"
cd "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# As many tests as cores; tests/schedule.cmake gives the heavy ones more of
# the machine and starts the long ones first.
ctest --output-on-failure -j "$(nproc)" --timeout 600
