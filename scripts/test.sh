#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test: the unit
# tests and the end-to-end tests of the Linux program, then the same build and
# its unit and X11 end-to-end tests inside a Debian 13 root (made once, then
# kept under build/), then the unit and end-to-end tests of the Windows program
# under Wine. Ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test || exit 1

passed=0
failed=0
# Runs one command that ends with ctest's summary and adds its counts to the
# totals.
run_suite() {
  local log
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  local total bad
  # A suite may run ctest more than once (the Debian 13 lane does): every
  # summary counts.
  total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2/p' "$log" | awk '{n += $1} END {if (NR) print n}')
  bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{n += $1} END {if (NR) print n}')
  if [ -z "$total" ]; then
    failed=$((failed + 1))   # the suite did not run at all
  else
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  rm -f "$log"
}

# Configures and builds one preset; a build failure counts as a failed test.
build_preset() {
  local preset=$1
  if cmake --preset "$preset" -DBUILD_TESTING=ON -DBUILD_PROGRAM=ON >/dev/null && cmake --build --preset "$preset"; then
    return 0
  fi
  echo "Build of preset $preset failed" >&2
  failed=$((failed + 1))
  return 1
}

build_preset linux && run_suite ctest --preset linux
# Debian 13's compiler, Qt and X server (scripts/in-debian13.sh); the lane
# builds in build/debian13 and counts a failed build as one failed test.
run_suite bash scripts/in-debian13.sh bash scripts/debian13-lane.sh
# The Windows build's unit and binding tests, under Wine (scripts/wine-run).
build_preset windows && run_suite ctest --preset windows

echo
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
