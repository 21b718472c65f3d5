#!/usr/bin/env bash
# Builds both packages twice: once in the usual build trees, once in trees of
# their own under CHECK_DIR/trees, into CHECK_DIR/dist-a and CHECK_DIR/dist-b.
set -euo pipefail
check=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$check/dist-a" "$check/dist-b"
bash "$root/scripts/package.sh" --out "$check/dist-a"
bash "$root/scripts/package.sh" --out "$check/dist-b" --build-root "$check/trees"
