#!/bin/bash
# Cross-builds zlib and libpng as static libraries for x86_64-w64-mingw32 from
# Debian's source packages and installs them into PREFIX_DIR/prefix.
#
#   scripts/build-windows-deps.sh [DEPS_DIR]     (default: build/windows-deps)
#
# DEPS_DIR/prefix/{include,lib} receives zlib.h, zconf.h, png*.h, libz.a and
# libpng.a. DEPS_DIR/prefix/.stamp names the source versions; when it exists
# and matches this script's recipe the script does nothing, so it is cheap to
# run on every configure. Needs apt (root) once, to enable the source lists
# and fetch the sources; the tarballs are kept in DEPS_DIR/src.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
deps=${1:-$root/build/windows-deps}
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
prefix=$deps/prefix
src=$deps/src
toolchain=$root/cmake/mingw-w64-x86_64.cmake
recipe=3   # bump when the way the libraries are built changes
jobs=2

if [[ -f $prefix/.stamp ]] && grep -qx "recipe $recipe" "$prefix/.stamp" &&
   [[ -f $prefix/lib/libz.a && -f $prefix/lib/libpng.a ]]; then
  exit 0
fi

log() { echo "build-windows-deps: $*" >&2; }

have_sources() { [[ -n $(apt-cache showsrc "$1" 2>/dev/null | grep -m1 '^Version:') ]]; }

# Debian's source lists are off on a fresh machine: add deb-src lines that
# mirror the binary ones of debian.sources (deb822) or sources.list.
enable_sources() {
  local added=/etc/apt/sources.list.d/clickreplay-deb-src.sources
  if [[ ! -f $added ]]; then
    log "enabling deb-src in $added"
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$added"
    else
      grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' \
        >"${added%.sources}.list"
    fi
  fi
  apt-get update -qq
}

# Fetches the newest version of a source package that the archive really
# serves (the security suite may announce versions whose files are gone).
fetch_source() {
  local pkg=$1 version
  for version in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -Vr | uniq); do
    if ls "$src"/${pkg}_"${version#*:}".dsc >/dev/null 2>&1 ||
       (cd "$src" && apt-get source --download-only -qq "$pkg=$version" >/dev/null 2>&1); then
      echo "${version#*:}"
      return 0
    fi
    log "$pkg $version is announced but not served, trying an older one"
  done
  log "no version of source package $pkg could be fetched"
  return 1
}

# Unpacks the upstream tarball only (Debian's patches change packaging, not code
# that matters for a static library).
unpack() {
  local pkg=$1 version=$2 dir=$3 tarball
  tarball=$(ls "$src"/${pkg}_"${version%-*}".orig.tar.* | head -n1)
  rm -rf "$dir" && mkdir -p "$dir"
  tar -xf "$tarball" -C "$dir" --strip-components=1
}

mkdir -p "$src"
if ! have_sources zlib || ! have_sources libpng1.6; then
  enable_sources
fi
zlib_version=$(fetch_source zlib)
png_version=$(fetch_source libpng1.6)
log "zlib $zlib_version, libpng $png_version"

rm -rf "$prefix" && mkdir -p "$prefix/include" "$prefix/lib"
work=$deps/work

# zlib: only the static target; its install rules want win32/zlib1.rc, which
# Debian's tarball lacks, so the three files are copied by hand.
unpack zlib "$zlib_version" "$work/zlib"
cmake -S "$work/zlib" -B "$work/zlib-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-O2 -Wno-dev >/dev/null
cmake --build "$work/zlib-build" --target zlibstatic -j"$jobs" >/dev/null
cp "$work/zlib/zlib.h" "$work/zlib-build/zconf.h" "$prefix/include/"
cp "$work/zlib-build/libzlibstatic.a" "$prefix/lib/libz.a"

# libpng: static only, no tools or tests, against the zlib above.
unpack libpng1.6 "$png_version" "$work/libpng"
cmake -S "$work/libpng" -B "$work/libpng-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXPORT=ON -Wno-dev >/dev/null
cmake --build "$work/libpng-build" --target png_static -j"$jobs" >/dev/null
cp "$work/libpng/png.h" "$work/libpng/pngconf.h" "$work/libpng-build/pnglibconf.h" "$prefix/include/"
cp "$work/libpng-build/libpng16.a" "$prefix/lib/libpng.a"

rm -rf "$work"
printf 'recipe %s\nzlib %s\nlibpng1.6 %s\n' "$recipe" "$zlib_version" "$png_version" >"$prefix/.stamp"
log "done: $prefix"
