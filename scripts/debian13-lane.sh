#!/usr/bin/env bash
# The Linux program built with Debian 13's GCC 14 and Qt 6.8, warnings as
# errors, then its unit tests and X11 end-to-end tests. Runs inside the Debian 13
# root, from the source folder:
#
#   bash scripts/in-debian13.sh bash scripts/debian13-lane.sh [CTEST ARG...]
#
# Extra arguments go to ctest (for example -R e2e.RunTest); without them the
# X11 end-to-end tests run without a window manager only, as the lane is there
# for Debian 13's compiler, Qt and X server, and the runs under openbox (the
# same release as Debian 12's) would add minutes to scripts/test.sh. Then the
# wayland lanes of the root's desktops. The package tests need tools the root
# does not have.
set -uo pipefail
cd "$(dirname "$0")/.."

if ! { cmake --preset debian13 -DBUILD_TESTING=ON -DBUILD_PROGRAM=ON >/dev/null &&
       cmake --build --preset debian13; }; then
  echo "Build of preset debian13 failed" >&2
  exit 1
fi
lane_only=$#  # arguments given: the tests they name, nothing else
[ $# -gt 0 ] || set -- -E '\.openbox$'
status=0
ctest --preset debian13 -LE 'package|wayland' "$@" || status=$?
# GNOME 48's desktop (mutter, gnome-shell, GNOME's portal), as the host's wayland lane runs GNOME 43.
[ "$lane_only" -gt 0 ] || ctest --preset debian13 -L wayland -R '^wayland\.(mutter|gnome)$' || status=$?
exit $status
