#!/usr/bin/env bash
# Builds the Linux program optimised (installing what is missing) and starts
# it. The tests use the Debug build with assertions in build/linux instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target clickreplay
exec build/linux-release/platform/linux/clickreplay "$@"
