#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose:
#   run   - build and start the Linux program
#   package - build the Debian package and the Windows zip (scripts/package.sh)
#   test  - build everything and run every test (Linux, end-to-end, Windows under
#           Wine, the packages, the Debian 13 root that scripts/debian13-root.sh
#           makes with mmdebstrap)
#   bench - run bench/run.sh (the Linux build, X tools, plots, the scripts
#           the program is compared with, the Windows build under Wine and
#           the headless sway and GNOME lanes)
# Does nothing (and needs no network) when everything is already there.
set -euo pipefail

purpose=${1:-test}

run_packages=(
  g++ cmake make pkg-config
  qt6-base-dev libx11-dev libxtst-dev libxcb1-dev libxcb-keysyms1-dev libpng-dev
  fonts-wqy-microhei
  qt6-wayland libwayland-dev wayland-protocols libpipewire-0.3-dev libdbus-1-dev
)
package_packages=(
  "${run_packages[@]}"
  mingw-w64 dpkg-dev zip help2man
)
test_packages=(
  "${package_packages[@]}"
  libgtest-dev googletest
  xvfb xauth xdotool x11-utils imagemagick openbox xclip python3
  wine wine64 lintian desktop-file-utils appstream osslsigncode
  dbus-daemon python3-dbus python3-gi pipewire wireplumber
  sway wl-clipboard grim mutter
  pipewire wireplumber libpipewire-0.3-dev xdg-desktop-portal xdg-desktop-portal-gnome dbus-bin
  mmdebstrap zstd iproute2
)
# The KDE Plasma lane's packages, without what Debian only recommends: with it,
# plasma-workspace would bring a whole desktop the headless lane does not use.
test_packages_lean=(
  kwin-wayland xdg-desktop-portal-kde plasma-workspace qtwayland5 qml-module-qtquick-controls2
  qml-module-qtquick-layouts qml-module-org-kde-kirigami2 qml-module-qtquick-window2
)

bench_packages=(
  "${package_packages[@]}"
  xvfb xauth xdotool x11-utils xclip imagemagick gnuplot-nox python3
  python3-xlib python3-pynput
  wine wine64
  sway wl-clipboard grim
  mutter pipewire wireplumber xdg-desktop-portal xdg-desktop-portal-gnome dbus-daemon dbus-bin python3-gi
)

lean=()
case "$purpose" in
  run) wanted=("${run_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
  test) wanted=("${test_packages[@]}"); lean=("${test_packages_lean[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  *) echo "usage: $0 run|package|test|bench" >&2; exit 2 ;;
esac

# The packages of a list that are not installed yet.
missing_of() {
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
      echo "$package"
    fi
  done
}
mapfile -t missing < <(missing_of "${wanted[@]}")
mapfile -t missing_lean < <(missing_of "${lean[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root: run this as root or install sudo." >&2; exit 1; }
  as_root=(sudo)
fi
echo "Installing: ${missing[*]} ${missing_lean[*]}"
"${as_root[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#missing_lean[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing_lean[@]}" >/dev/null
fi
