#!/usr/bin/env bash
# Clang's thread-safety analysis over every library source, syntax only: the
# analysis runs in the front end, so no code is generated and nothing is
# linked (a few minutes on two cores). Then the planted unguarded access of
# .ci/unguarded_access.cc must be refused, which shows the check is live.
# Usage: [JOBS=n] .ci/thread_safety.sh [folder for the clang configuration]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-thread-safety}
flags=(-Wthread-safety -Werror=thread-safety)
cmake -S . -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=Debug -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# One line per source: the directory, then the compile command with its
# output dropped and -fsyntax-only in place of -c.
python3 - "$out/compile_commands.json" "${flags[@]}" >"$out/thread_safety_commands.txt" <<'PY'
import json, shlex, sys
entries = json.load(open(sys.argv[1]))
extra = sys.argv[2:]
for e in entries:
    words = shlex.split(e["command"]) if "command" in e else e["arguments"]
    kept, skip = [], False
    for w in words:
        if skip:
            skip = False
            continue
        if w in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if w in ("-c", "-MD", "-MMD"):
            continue
        kept.append(w)
    kept[1:1] = ["-fsyntax-only"] + extra
    print(shlex.quote(e["directory"]) + " " + shlex.join(kept))
PY
# Sources the build writes (the built-in file blocks) are made first.
generated=$(python3 - "$out" <<'PY'
import json, os, sys
out = os.path.abspath(sys.argv[1])
for e in json.load(open(os.path.join(out, "compile_commands.json"))):
    f = os.path.join(e["directory"], e["file"])
    if not os.path.exists(f) and os.path.abspath(f).startswith(out + "/"):
        print(os.path.relpath(f, out))
PY
)
if [ -n "$generated" ]; then
  # shellcheck disable=SC2086
  ninja -C "$out" $generated >/dev/null
fi
count=$(wc -l <"$out/thread_safety_commands.txt")
# shellcheck disable=SC2016
if ! xargs -P "${JOBS:-$(nproc)}" -d '\n' -n 1 sh -c 'eval "set -- $1"; cd "$1" && shift && "$@"' sh \
  <"$out/thread_safety_commands.txt"; then
  echo ".ci/thread_safety.sh: the thread-safety analysis found a fault (see above)" >&2
  exit 1
fi
if clang++ -std=c++20 -I. "${flags[@]}" -fsyntax-only .ci/unguarded_access.cc 2>/dev/null; then
  echo ".ci/thread_safety.sh: the planted unguarded access compiled; the lock annotations are not checked" >&2
  exit 1
fi
echo ".ci/thread_safety.sh: $count sources checked, thread-safety analysis passed"
