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
# same release as Debian 12's) would add minutes to scripts/test.sh. The
# package tests and Debian 12's wayland lanes need tools the root does not
# have; the desktop lanes of today's releases run on lines of their own.
set -uo pipefail
cd "$(dirname "$0")/.."

if ! { cmake --preset debian13 -DBUILD_TESTING=ON -DBUILD_PROGRAM=ON >/dev/null &&
       cmake --build --preset debian13; }; then
  echo "Build of preset debian13 failed" >&2
  exit 1
fi
[ $# -gt 0 ] && exec ctest --preset debian13 -LE 'package|wayland' "$@"
status=0
ctest --preset debian13 -LE 'package|wayland' -E '\.openbox$' || status=1
# Today's KDE Plasma: KWin 6.3 with two outputs, KDE's portal, clicks through
# libei (tests/wayland/test_kwin6.py).
ctest --preset debian13 -R '^wayland\.kwin6$' || status=1
exit $status
