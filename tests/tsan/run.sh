#!/usr/bin/env bash
# Builds the program with ThreadSanitizer (build/tsan, a folder of its own)
# and runs stress.py against it in a private X server. Not part of the default
# test run. Prints the number of ThreadSanitizer reports and fails when there
# is any.
#
#   tests/tsan/run.sh [SECONDS]      default 30
#
# Reports land in build/tsan/stress/tsan.<pid>; suppressions.txt beside this
# script silences reports that lie wholly inside Qt and Xlib, which are not
# instrumented.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/tsan
seconds=${1:-30}

nice -n 19 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
nice -n 19 cmake --build "$build" -j2 --target clickreplay e2e_recorder >/dev/null

out=$build/stress
rm -rf "$out"
mkdir -p "$out"
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 log_path=$out/tsan suppressions=$here/suppressions.txt"
status=0
nice -n 19 python3 -B "$here/stress.py" "$build/platform/linux/clickreplay" \
  "$build/tests/e2e/e2e_recorder" "$out" "$seconds" || status=$?

reports=$(cat "$out"/tsan.* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer' || true)
echo "ThreadSanitizer reports: $reports (logs in $out)"
if [ "$status" -ne 0 ]; then
  echo "the stress run failed ($status)"
  exit "$status"
fi
[ "$reports" -eq 0 ]
