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
# desktop lanes of the root's own releases: GNOME 48 and KDE Plasma 6.3. The
# package tests and Debian 12's sway lane need tools the root does not have.
set -uo pipefail
cd "$(dirname "$0")/.."

if ! { cmake --preset debian13 -DBUILD_TESTING=ON -DBUILD_PROGRAM=ON >/dev/null &&
       cmake --build --preset debian13; }; then
  echo "Build of preset debian13 failed" >&2
  exit 1
fi
# Arguments given: the tests they name, the desktop lanes' included (for
# example -R '^wayland\.kwin6$').
[ $# -gt 0 ] && exec ctest --preset debian13 -LE package "$@"
status=0
ctest --preset debian13 -LE 'package|wayland' -E '\.openbox$' || status=1
# GNOME 48 (mutter, gnome-shell, GNOME's portal, clicks through libei), as
# the host's wayland lane runs GNOME 43.
ctest --preset debian13 -R '^wayland\.(mutter|gnome|gnome_libei)$' || status=1
# KDE Plasma 6.3: KWin with two outputs, KDE's portal, clicks through libei.
ctest --preset debian13 -R '^wayland\.kwin6$' || status=1
exit $status
