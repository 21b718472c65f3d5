#!/usr/bin/env bash
# Builds the Linux program (installing what is missing) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
cmake --preset linux >/dev/null
cmake --build --preset linux --target clickreplay
exec build/linux/platform/x11/clickreplay
