#!/usr/bin/env bash
# Builds the two things users download, from optimised builds, into dist/:
#   dist/clickreplay_<version>_amd64.deb               (Debian 12 / Ubuntu, by CPack)
#   dist/clickreplay-<version>-windows-x86_64.zip      (the .exe, licences, README.txt)
# and prints their sha256. Both are reproducible: SOURCE_DATE_EPOCH (by default
# the time of the last commit) fixes every time stamp, so builds of the same
# commit in different folders give the same bytes.
#
#   bash scripts/package.sh [--out DIR] [--build-root DIR] [--sign FILE]
#
# --out: where the two files go (default dist/); --build-root: where the two
# build trees live (default build/, as linux-release and windows-release).
# --sign (or CLICKREPLAY_SIGN_PKCS12=FILE): the .exe in the zip is signed with
# the code-signing certificate in FILE (.pfx or .p12; its password in
# CLICKREPLAY_SIGN_PASSWORD, a time-stamp server in
# CLICKREPLAY_SIGN_TIMESTAMP_URL), see scripts/sign-windows-exe.sh. Without it
# the .exe is unsigned.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

out=$root/dist
builds=$root/build
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --build-root) builds=$2; shift 2 ;;
    --sign) CLICKREPLAY_SIGN_PKCS12=$2; shift 2 ;;
    *) echo "usage: $0 [--out DIR] [--build-root DIR] [--sign FILE]" >&2; exit 2 ;;
  esac
done
if [ -n "${CLICKREPLAY_SIGN_PKCS12:-}" ]; then
  # Found before the long builds, and from here on relative to no folder.
  [ -r "$CLICKREPLAY_SIGN_PKCS12" ] || { echo "package.sh: cannot read $CLICKREPLAY_SIGN_PKCS12" >&2; exit 1; }
  CLICKREPLAY_SIGN_PKCS12=$(realpath "$CLICKREPLAY_SIGN_PKCS12")
  export CLICKREPLAY_SIGN_PKCS12
fi
mkdir -p "$out" "$builds"
out=$(cd "$out" && pwd)
builds=$(cd "$builds" && pwd)

bash scripts/install-deps.sh package

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct) ||
    { echo "package.sh: no git history; set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
# Zip stores local times, and tools sort by locale: make both fixed.
export TZ=UTC LC_ALL=C
umask 022

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- Debian package ---------------------------------------------------------
linux=$builds/linux-release
cmake --preset linux-release -B "$linux" >/dev/null
cmake --build "$linux" -j2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no project version in $linux" >&2; exit 1; }
deb=clickreplay_${version}_amd64.deb
(cd "$linux" && cpack -G DEB -B "$work/deb" >"$work/cpack.log") ||
  { cat "$work/cpack.log" >&2; exit 1; }
cp "$work/deb/$deb" "$out/$deb"

# ---- Windows zip --------------------------------------------------------------
windows=$builds/windows-release
# Stripped by the linker: strip(1) would write a time stamp into the header.
cmake --preset windows -B "$windows" -DBUILD_TESTING=OFF -DBUILD_PROGRAM=ON \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s >/dev/null
cmake --build "$windows" -j2 --target clickreplay

stage=$work/zip
mkdir -p "$stage"
crlf() { sed 's/\r$//; s/$/\r/'; }
if [ -n "${CLICKREPLAY_SIGN_PKCS12:-}" ]; then
  bash scripts/sign-windows-exe.sh "$windows/platform/win32/clickreplay.exe" "$stage/clickreplay.exe"
else
  cp "$windows/platform/win32/clickreplay.exe" "$stage/clickreplay.exe"
fi
crlf <LICENSE >"$stage/LICENSE.txt"
# The licences of the libraries linked into the .exe, from the very sources
# that were built (their versions are in the stamp of the dependency build).
deps=$windows/windows-deps
for library in zlib libpng; do
  read -r package upstream < <(awk -v lib="$library" '$1 ~ "^" lib {print $1, $2}' "$deps/prefix/.stamp")
  upstream=${upstream#*:}
  upstream=${upstream%-*}
  tarball=$(ls "$deps/src/${package}_${upstream}".orig.tar.* 2>/dev/null | head -n1)
  [ -n "$tarball" ] || { echo "package.sh: no source of $library in $deps/src" >&2; exit 1; }
  tar -xOf "$tarball" --wildcards '*/LICENSE' | crlf >"$stage/LICENSE-$library.txt"
  [ -s "$stage/LICENSE-$library.txt" ] || { echo "package.sh: no LICENSE in $tarball" >&2; exit 1; }
done
# UTF-8 with a byte order mark, so that Notepad shows the Chinese part.
{ printf '\xEF\xBB\xBF'; sed "s/@VERSION@/$version/" platform/win32/package/README.txt.in | crlf; } \
  >"$stage/README.txt"

# Starts the program with the schedule row shown; kept with CR LF line ends.
cp "platform/win32/package/定时模式.cmd" "$stage/定时模式.cmd"

zip_name=clickreplay-${version}-windows-x86_64.zip
rm -f "$out/$zip_name"
# Entries in a fixed order, each with the time of SOURCE_DATE_EPOCH, mode 644
# and no extra fields. Written by Python's zipfile rather than zip(1): a name
# outside ASCII (定时模式.cmd) must carry the UTF-8 flag for Windows to show
# it, and zip -X writes it without one.
python3 - "$stage" "$out/$zip_name" "$SOURCE_DATE_EPOCH" <<'PY'
import os, sys, time, zipfile
stage, target, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
moment = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
with zipfile.ZipFile(target, "w") as archive:
    for name in sorted(os.listdir(stage)):
        info = zipfile.ZipInfo(name, moment)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        info.external_attr = 0o100644 << 16
        with open(os.path.join(stage, name), "rb") as source:
            archive.writestr(info, source.read(), compresslevel=9)
PY

cd "$out"
sha256sum "$deb" "$zip_name"
