#!/usr/bin/env bash
# Makes the Debian 13 root the trixie lane runs in, or keeps the one already
# made: debian13-root.tar.zst, made from Debian's packages by mmdebstrap, with a
# user "tester" (uid 1000) that the tests run as. Beside it, debian13-root.list
# records what it was made with; when this script asks for something else, the
# root is made anew.
#
# The root is kept for the whole machine, not per checkout, in a folder of the
# user's own under /tmp (CLICKREPLAY_CACHE to choose another): a fresh clone, as
# CI makes one, then reuses the root a run before it made.
#
# Prints the tar's path. Needs root (mmdebstrap --mode=root) and the packages
# mmdebstrap and zstd; writes only in that folder and the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

suite=trixie
# The mirror this machine's own packages come from.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
mirror=${mirror:-http://deb.debian.org/debian}

packages=(
  # The build.
  g++ cmake make pkg-config
  qt6-base-dev libx11-dev libxtst-dev libxcb1-dev libxcb-keysyms1-dev libpng-dev
  qt6-wayland libwayland-dev wayland-protocols libpipewire-0.3-dev
  libgtest-dev googletest
  # The program's run time that Debian only recommends: Qt's X11 plugin and a
  # font with the program's characters.
  qt6-qpa-plugins fonts-wqy-microhei
  # The X11 end-to-end tests.
  python3 xvfb xauth xdotool x11-utils imagemagick openbox xclip
  dbus-daemon dbus-bin python3-dbus python3-gi
  # The desktop lanes of today's GNOME: compositor, shell, portal, libei.
  mutter gnome-shell xdg-desktop-portal xdg-desktop-portal-gnome
  pipewire wireplumber libei-dev
  # The lane of today's KDE Plasma: KWin (with its screen-cast and EIS
  # plugins) and KDE's portal backend.
  kwin-wayland kwin-common xdg-desktop-portal-kde
  # The remote session's own bus connection, and the benchmark's ideal
  # clicker through the portal's D-Bus calls.
  libdbus-1-dev
)
# The user the tests run as, with a home of its own.
hook='chroot "$1" useradd --create-home --uid 1000 --user-group --shell /bin/bash tester'

cache=${CLICKREPLAY_CACHE:-/tmp/clickreplay-cache-$(id -u)}
mkdir -p -m 0700 "$cache"
# A root that another user could have put there would run our tests.
if [ -L "$cache" ] || [ "$(stat -c %u "$cache")" != "$(id -u)" ] || [ -n "$(find "$cache" -maxdepth 0 -perm /022)" ]; then
  echo "debian13-root: $cache is not a folder of this user's own that others cannot write; remove it or set CLICKREPLAY_CACHE" >&2
  exit 1
fi
tar=$cache/debian13-root.tar.zst
list=$cache/debian13-root.list
wanted=$(printf '%s\n' "suite $suite" "hook $hook" "${packages[@]}")

if [ -f "$tar" ] && [ -f "$list" ] && [ "$(cat "$list")" = "$wanted" ]; then
  echo "$tar"
  exit 0
fi

for tool in mmdebstrap zstd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/install-deps.sh test" >&2; exit 1; }
done
rm -f "$list"
partial=$(mktemp "$cache/debian13-root.XXXXXX.tar.zst")
trap 'rm -f "$partial"' EXIT
started=$(date +%s)
# --mode=root as this script runs as root; the tar keeps owners, modes and
# device nodes. zstd's default level: a third of the tar, unpacked in seconds.
mmdebstrap --quiet --variant=minbase --mode=root --format=tar \
  --include="$(IFS=,; echo "${packages[*]}")" \
  --customize-hook="$hook" \
  "$suite" "$partial" "deb $mirror $suite main" >&2
mv "$partial" "$tar"
printf '%s\n' "$wanted" >"$list"
echo "debian13-root: made $tar in $(( $(date +%s) - started )) s ($(du -h "$tar" | cut -f1))" >&2
echo "$tar"
