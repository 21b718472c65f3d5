#!/usr/bin/env bash
# Builds the program (Release) and the comparison variant, runs every
# benchmark under private X servers and writes docs/performance.md with its
# plots (docs/performance/*.png, docs/performance/results.json).
#
#   bash bench/run.sh                      everything; the soak lasts 600 s
#   bash bench/run.sh --soak-seconds 60    a shorter soak
#   bash bench/run.sh --quick              small counts, to try the harness
#   bash bench/run.sh --report-only        the report again from docs/performance/results.json
#   bash bench/run.sh --only floor,premove  some parts only, added to the results of an earlier
#                                          run (parts: floor premove timing idle startup list
#                                          paste soak wine wayland gnome kde kde6 gnome48,
#                                          or gnome48-libei / gnome48-dbus for one of its ways); each
#                                          lane's ideal clicker (bench/ideal/) fires within its
#                                          lane's part: timing (X11), wayland (sway), gnome, kde,
#                                          wine, kde6, gnome48
#
# kde6 (KDE Plasma 6.3) and gnome48 (GNOME 48, the program through libei and
# through the portal's D-Bus calls) run in the Debian 13 root
# (scripts/in-debian13.sh) and only when asked for with --only.
#
# Needs (Debian 12; `bash scripts/install-deps.sh bench` installs them): g++ cmake
# make pkg-config qt6-base-dev qt6-wayland libx11-dev libxtst-dev libxcb1-dev libdbus-1-dev
# libxcb-keysyms1-dev libpng-dev libwayland-dev wayland-protocols xvfb xdotool
# x11-utils xclip imagemagick fonts-wqy-microhei gnuplot-nox python3, for the
# scripts it is compared with python3-xlib python3-pynput (run by
# /usr/bin/python3), for the Windows build under Wine mingw-w64 dpkg-dev wine
# wine64, for the Wayland lanes sway wl-clipboard grim, and mutter pipewire
# wireplumber libpipewire-0.3-dev xdg-desktop-portal xdg-desktop-portal-gnome
# dbus-daemon dbus-bin python3-gi, for the KDE lane kwin-wayland xdg-desktop-portal-kde
# plasma-workspace qtwayland5 (as scripts/install-deps.sh test installs them).
# Run one benchmark at a time on a shared machine: the figures are timings.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

soak=600
quick=()
only=floor,premove,timing,idle,startup,list,paste,soak,wine,wayland,gnome,kde
keep=0
report_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --soak-seconds) soak=$2; shift 2 ;;
    --quick) quick=(--quick); shift ;;
    --only) only=$2; keep=1; shift 2 ;;
    --report-only) report_only=1; shift ;;
    *) echo "usage: bash bench/run.sh [--soak-seconds N] [--quick] [--only PARTS] [--report-only]
  PARTS: floor premove timing idle startup list paste soak wine wayland gnome kde (the default: all of
  these), kde6 gnome48 gnome48-libei gnome48-dbus (in the Debian 13 root), separated by commas" >&2; exit 2 ;;
  esac
done

wants() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
# The parts that run on this machine; the KDE Plasma 6.3 and GNOME 48 lanes
# run in the Debian 13 root, on a build of its own, and need of this machine
# only what writes the report.
root_parts='kde6|gnome48|gnome48-libei|gnome48-dbus'
parts=$(echo "$only" | tr ',' '\n')
host_only=$(echo "$parts" | { grep -vxE "$root_parts" || true; } | paste -sd, -)
in_root=$(echo "$parts" | { grep -xE "$root_parts" || true; } | paste -sd, -)

tools=(gnuplot python3)
[ "$report_only" = 1 ] || [ -z "$host_only" ] || tools+=(cmake g++ Xvfb xdotool xwininfo xprop xdpyinfo xclip import)
[ "$report_only" = 1 ] || ! wants wine || tools+=(x86_64-w64-mingw32-gcc wine)
[ "$report_only" = 1 ] || ! wants wayland || tools+=(sway swaymsg wl-copy grim)
[ "$report_only" = 1 ] || ! wants gnome ||
  tools+=(mutter pipewire wireplumber dbus-daemon dbus-monitor dbus-update-activation-environment)
[ "$report_only" = 1 ] || ! wants kde ||
  tools+=(kwin_wayland pipewire wireplumber dbus-daemon dbus-monitor gdbus dbus-update-activation-environment)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "bench: '$tool' is missing (see the package list in bench/run.sh)" >&2; exit 1; }
done
# Found, not imported: pynput needs an X display to import, and the benchmark
# gives it one of its own.
modules=()
[ "$report_only" = 1 ] || [ -z "$host_only" ] || modules+=(Xlib pynput)
[ "$report_only" = 1 ] || ! wants gnome || modules+=(gi)  # the GNOME lane's harness
[ "$report_only" = 1 ] || ! wants kde || modules+=(gi)  # the KDE lane's harness
for module in ${modules[@]+"${modules[@]}"}; do
  /usr/bin/python3 -c "import importlib.util, sys; sys.exit(importlib.util.find_spec('$module') is None)" ||
    { echo "bench: /usr/bin/python3 cannot import $module (see the package list in bench/run.sh)" >&2; exit 1; }
done

# Before anything is built: what the KDE Plasma 6.3 lane still lacks.
[ "$report_only" = 1 ] || ! wants kde6 ||
  python3 -B -c 'import sys; sys.path.insert(0, "bench"); import kde_lane; m = kde_lane.plasma6_missing()
sys.exit("bench: the KDE Plasma 6.3 lane lacks " + "; ".join(m) if m else 0)'

if [ "$report_only" = 1 ]; then
  python3 -B bench/report.py docs/performance/results.json docs
  echo "bench: wrote docs/performance.md"
  exit 0
fi

ours=build/bench-ours
variant=build/bench-variant
if [ -n "$host_only" ]; then
cmake -S . -B "$ours" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCH=ON >/dev/null
cmake --build "$ours" -j2 --target clickreplay list_scale bench_recorder xdrive ideal_x11
# The comparison variant only for the parts that run it.
if wants timing || wants idle || wants startup; then
  cmake -S . -B "$variant" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBENCH_COMPARISON_VARIANT=ON >/dev/null
  cmake --build "$variant" -j2 --target clickreplay
fi
extra=()
if wants wine; then
  # The Windows build and its tick-only variant, cross-built, with the Wine
  # end-to-end tests' recorder (Wine hands synthetic clicks to Wine windows only).
  for build in ours variant; do
    # Ours stamps its clicks (click_stamps.h), as the Linux program does.
    flag=OFF stamps=ON
    [ "$build" = variant ] && flag=ON stamps=OFF
    cmake --no-warn-unused-cli -S . -B "build/bench-win-$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBENCH_COMPARISON_VARIANT=$flag -DBUILD_BENCH=$stamps >/dev/null
    cmake --build "build/bench-win-$build" -j2 --target clickreplay
  done
  x86_64-w64-mingw32-gcc -O2 -mwindows -o build/bench-win-ours/bench_recorder.exe \
    tests/wine_e2e/recorder.c -lshell32 -luser32 -lgdi32
  x86_64-w64-mingw32-gcc -O2 -o build/bench-win-ours/wine_click.exe bench/wine_click.c -lwinmm
  extra+=(--wine-ours build/bench-win-ours/platform/win32/clickreplay.exe
          --wine-variant build/bench-win-variant/platform/win32/clickreplay.exe
          --wine-recorder build/bench-win-ours/bench_recorder.exe --wine-click build/bench-win-ours/wine_click.exe)
fi
if wants wayland || wants gnome; then
  cmake --build "$ours" -j2 --target bench_wl_tool bench_pw_grab ideal_wlroots ideal_portal
  extra+=(--wl-tool "$ours/bench/bench_wl_tool" --pw-grab "$ours/bench/bench_pw_grab"
          --ideal-wlroots "$ours/bench/ideal_wlroots" --ideal-portal "$ours/bench/ideal_portal")
fi

if wants kde; then
  cmake --build "$ours" -j2 --target bench_wl_tool ideal_portal
  extra+=(--wl-tool "$ours/bench/bench_wl_tool" --ideal-portal "$ours/bench/ideal_portal")
fi
fi

out=build/bench-results
if [ "$keep" = 0 ]; then
  rm -rf "$out"
elif [ ! -f "$out/results.json" ] && [ -f docs/performance/results.json ]; then
  mkdir -p "$out"
  cp docs/performance/results.json "$out/results.json"  # the parts not run now stay as they were
fi
mkdir -p "$out"
[ -z "$host_only" ] || python3 -B bench/bench.py --ours "$ours/platform/linux/clickreplay" --variant "$variant/platform/linux/clickreplay" \
  --tools "$ours/bench" --out "$out" --soak-seconds "$soak" --only "$host_only" "${quick[@]}" "${extra[@]}"
if [ -n "$in_root" ]; then
  # KDE Plasma 6.3 and GNOME 48 run only inside the Debian 13 root: the same
  # lane code runs there on a build of its own, and its results join this
  # run's.
  inside=build/debian13/bench-results
  bash scripts/in-debian13.sh bash -c "set -e; rm -rf $inside; mkdir -p $inside
    cmake --preset debian13 -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
    cmake --build build/debian13 -j2 --target clickreplay bench_wl_tool bench_pw_grab xdrive ideal_libei ideal_portal
    python3 -B bench/bench.py --ours build/debian13/platform/linux/clickreplay --variant none \
      --tools build/debian13/bench --out $inside --only $in_root ${quick[*]} \
      --wl-tool build/debian13/bench/bench_wl_tool --pw-grab build/debian13/bench/bench_pw_grab \
      --ideal-libei build/debian13/bench/ideal_libei --ideal-portal build/debian13/bench/ideal_portal"
  # Every lane the root ran (its results are made afresh each time).
  python3 -B - "$out/results.json" "$inside/results.json" <<'MERGE'
import json, os, sys
here = json.load(open(sys.argv[1])) if os.path.exists(sys.argv[1]) else {}
there = json.load(open(sys.argv[2]))
here.setdefault("wayland", {}).update(there.get("wayland", {}))
json.dump(here, open(sys.argv[1], "w"))
MERGE
fi
python3 -B bench/report.py "$out/results.json" docs
echo "bench: wrote docs/performance.md (raw logs in $out/raw)"
