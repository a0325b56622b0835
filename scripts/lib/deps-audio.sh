# Sourced by scripts/setup (with cache_root and sudo_cmd set): builds the audio libraries the
# tools decode and resample music with, from Debian's source packages, into the dependency cache.
#   Windows (both mingw targets): libogg, libvorbis, libFLAC, libopus, libsndfile, libsoxr.
#   Linux: libsndfile and libsoxr (Debian ships no static archive of them); libogg, libvorbis,
#   libFLAC and libopus come from Debian's -dev packages as static archives.
# libsndfile needs libopus to build its Ogg support; the tools refuse Opus files before decoding.
# Only the libraries are built (no programs, tests or documents), without run-time CPU dispatch
# (SSE arithmetic on every target, no SIMD variants chosen by the processor), so that music
# converts to the same bytes on every machine and in every build.
# A second run finds everything in place and does nothing.

# Each library is built once per target and marked with the version of the way it is built:
# raise a library's number when its build changes, and only it is built again.
declare -A audio_versions=([libogg]=1 [libvorbis]=1 [flac]=1 [opus]=4 [libsndfile]=1 [libsoxr]=1)
audio_linux_prefix="$cache_root/x86_64-linux-gnu"

audio_built() { # PREFIX NAME: the library is in PREFIX, built the current way
  [ "$(cat "$1/share/tarnwick-audio/$2" 2>/dev/null)" = "${audio_versions[$2]}" ]
}
audio_mark() { # PREFIX NAME
  mkdir -p "$1/share/tarnwick-audio"
  echo "${audio_versions[$2]}" >"$1/share/tarnwick-audio/$2"
}

read -r -a audio_windows_targets <<<"${TARNWICK_JPEG_TARGETS:-i686-w64-mingw32 x86_64-w64-mingw32}"

audio_fetch() { # the source folders, unpacked once per setup run that needs them
  [ -n "${audio_src:-}" ] && return 0
  tarnwick_deb_src
  echo "setup: building the audio libraries (libsndfile, libsoxr and the codecs) that are missing"
  audio_src="$cache_root/src-audio"
  rm -rf "$audio_src"; mkdir -p "$audio_src"
  (cd "$audio_src" && apt-get source -qq libogg libvorbis flac opus libsndfile libsoxr >/dev/null 2>&1) ||
    { echo "setup: could not fetch the audio libraries' source packages" >&2; exit 1; }
}

audio_source_dir() { find "$audio_src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }

# audio_cmake NAME PREFIX LOG [cmake options...]: configures, builds and installs one library.
audio_cmake() {
  local name="$1" prefix="$2" log="$3"; shift 3
  audio_built "$prefix" "$name" && return 0
  audio_fetch
  local src; src="$(audio_source_dir "$name")"
  [ -n "$src" ] || { echo "setup: no source folder for $name" >&2; exit 1; }
  local build="$audio_src/build-$name-${prefix##*/}"
  { cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DBUILD_SHARED_LIBS=OFF -DCMAKE_POLICY_DEFAULT_CMP0077=NEW "$@" &&
    cmake --build "$build" --target install; } >>"$log" 2>&1 ||
    { echo "setup: building $name failed, see $log" >&2; exit 1; }
  audio_mark "$prefix" "$name"
}

# Options every build of libsndfile and libsoxr takes.
audio_sndfile_options=(-DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_MPEG=OFF
  -DENABLE_CPACK=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_MANPAGES=OFF
  -DBUILD_REGTEST=OFF -DENABLE_EXPERIMENTAL=OFF)
audio_soxr_options=(-DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
  -DWITH_CR32S=OFF -DWITH_CR64S=OFF -DWITH_VR32=OFF -DWITH_PFFFT=OFF -DWITH_AVFFT=OFF -DWITH_DEV_TRACE=OFF)

audio_build_windows() { # TRIPLET
  local triplet="$1" prefix="$cache_root/$1" proc=x86_64 cflags="-O2"
  [ "$triplet" = i686-w64-mingw32 ] && { proc=x86; cflags="-O2 -msse2 -mfpmath=sse"; }
  local log="$cache_root/src-audio/build-$triplet.log"
  local cross=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=$proc
    -DCMAKE_C_COMPILER="$triplet-gcc-posix" -DCMAKE_CXX_COMPILER="$triplet-g++-posix"
    -DCMAKE_RC_COMPILER="$triplet-windres"
    -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$triplet" -DCMAKE_PREFIX_PATH="$prefix"
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
    -DCMAKE_FIND_LIBRARY_SUFFIXES=.a -DPKG_CONFIG_EXECUTABLE=/bin/false)
  audio_cmake libogg "$prefix" "$log" "${cross[@]}" -DCMAKE_C_FLAGS="$cflags" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
  audio_cmake libvorbis "$prefix" "$log" "${cross[@]}" -DCMAKE_C_FLAGS="$cflags" -DBUILD_TESTING=OFF
  audio_cmake flac "$prefix" "$log" "${cross[@]}" -DCMAKE_C_FLAGS="$cflags" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF \
    -DWITH_FORTIFY_SOURCE=OFF -DWITH_OGG=ON
  # Debian builds libopus with its configure script (its CMake files are not in the source package);
  # mingw has no run-time checks of the C library's to link with: make's CFLAGS leave out the
  # _FORTIFY_SOURCE its configure adds.
  if ! audio_built "$prefix" opus; then
    audio_fetch
    local opus_src opus_build="$audio_src/build-opus-$triplet"
    opus_src="$(audio_source_dir opus)"
    mkdir -p "$opus_build"
    (cd "$opus_build" && "$opus_src/configure" --host="$triplet" --prefix="$prefix" --disable-shared \
      --enable-static --disable-doc --disable-extra-programs --disable-stack-protector --disable-hardening \
      --disable-intrinsics --disable-rtcd CC="$triplet-gcc-posix" CFLAGS="$cflags" &&
      make -j"$(nproc)" CFLAGS="$cflags" install) >>"$log" 2>&1 || { echo "setup: building opus failed, see $log" >&2; exit 1; }
    audio_mark "$prefix" opus
  fi
  # FLAC's headers import from a DLL unless told that the library is static.
  audio_cmake libsndfile "$prefix" "$log" "${cross[@]}" -DCMAKE_C_FLAGS="$cflags -DFLAC__NO_DLL" \
    "${audio_sndfile_options[@]}"
  audio_cmake libsoxr "$prefix" "$log" "${cross[@]}" -DCMAKE_C_FLAGS="$cflags" "${audio_soxr_options[@]}"
}

audio_build_linux() {
  local prefix="$audio_linux_prefix" log="$cache_root/src-audio/build-linux.log"
  local native=(-DCMAKE_C_FLAGS=-O2 -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
  audio_cmake libsndfile "$prefix" "$log" "${native[@]}" "${audio_sndfile_options[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_ALSA=ON
  audio_cmake libsoxr "$prefix" "$log" "${native[@]}" "${audio_soxr_options[@]}"
}

audio_src=
audio_build_linux
for audio_triplet in "${audio_windows_targets[@]}"; do audio_build_windows "$audio_triplet"; done
[ -n "$audio_src" ] && rm -rf "$audio_src"
true
