#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in
# build/fuzz and runs each one in turn, one fuzzing process at a time, for a
# number of executions, starting from its kept corpus in fuzz/corpus/<target>.
# Inputs are kept to 256 bytes: every text these readers see is a line, a
# number or a date-time, and longer inputs only repeat the same paths slower.
# New inputs go to build/fuzz/found/<target>, never into the kept corpus.
#
#   fuzz/run.sh [executions] [target...]     (default 10000000, every target)
#
# Prints one line per target: executions, seconds, executions per second, and
# whether it ended cleanly. The full log is build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=${1:-10000000}
shift || true
build=$root/build/fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DBUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets <"$build/fuzz/targets.txt"
fi

status=0
printf '%-14s %12s %9s %10s  %s\n' target executions seconds 'exec/s' result
for target in "${targets[@]}"; do
  found=$build/found/$target
  logs=$build/logs
  mkdir -p "$found" "$logs" "$build/artifacts"
  rm -f "$logs/fuzz-0.log"
  started=$(date +%s.%N)
  result=clean
  # -jobs=1 -workers=1: one fuzzing process, its output in fuzz-0.log.
  (cd "$logs" && "$build/fuzz/fuzz_$target" -runs="$runs" -max_len=256 -jobs=1 -workers=1 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$found" "$root/fuzz/corpus/$target" >/dev/null 2>&1) || { result=FAILED; status=1; }
  ended=$(date +%s.%N)
  mv "$logs/fuzz-0.log" "$logs/$target.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.log" | tail -n1)
  awk -v t="$target" -v n="${executions:-0}" -v a="$started" -v b="$ended" -v r="$result" \
    'BEGIN { s = b - a; printf "%-14s %12d %9.1f %10.0f  %s\n", t, n, s, n / s, r }'
done
exit $status
