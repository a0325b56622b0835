#!/usr/bin/env bash
# Builds libpng from Debian's source package (libpng1.6) for the two mingw targets, as a static
# library against the mingw zlib, into the dependency cache beside libjpeg-turbo:
#   scripts/lib/deps-png.sh CACHE_ROOT
# A second run finds both builds there and does nothing. TARNWICK_JPEG_TARGETS (scripts/run asks
# for the 64-bit one only) names the targets, as it does for libjpeg-turbo.
set -euo pipefail

cache_root="${1:?usage: deps-png.sh CACHE_ROOT}"
read -r -a targets <<<"${TARNWICK_JPEG_TARGETS:-i686-w64-mingw32 x86_64-w64-mingw32}"

png_ready() { [ -f "$cache_root/$1/lib/libpng16.a" ] && [ -f "$cache_root/$1/include/png.h" ]; }
missing=0
for triplet in "${targets[@]}"; do png_ready "$triplet" || missing=1; done
[ "$missing" -eq 1 ] || exit 0

# shellcheck source=deb-src.sh
source "$(dirname "${BASH_SOURCE[0]}")/deb-src.sh"
tarnwick_deb_src

# A source folder of its own, so that it never meets another dependency's build.
work="$cache_root/src-png"
rm -rf "$work"; mkdir -p "$work"
(cd "$work" && apt-get source -qq libpng1.6 >/dev/null 2>&1) || true
srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
[ -n "$srcdir" ] || { echo "setup: could not fetch the libpng1.6 source package" >&2; exit 1; }
for triplet in "${targets[@]}"; do
  png_ready "$triplet" && continue
  echo "setup: building libpng for $triplet"
  proc=x86_64; [ "$triplet" = i686-w64-mingw32 ] && proc=x86
  cmake -S "$srcdir" -B "$work/build-$triplet" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=$proc \
    -DCMAKE_C_COMPILER="$triplet-gcc-posix" -DCMAKE_RC_COMPILER="$triplet-windres" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$cache_root/$triplet" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$triplet" -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DZLIB_LIBRARY="/usr/$triplet/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triplet/include" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON \
    -DSKIP_INSTALL_FILES=ON >"$work/build-$triplet.log" 2>&1
  cmake --build "$work/build-$triplet" --target install >>"$work/build-$triplet.log" 2>&1 \
    || { echo "setup: libpng build failed, see $work/build-$triplet.log" >&2; exit 1; }
done
rm -rf "$work"
