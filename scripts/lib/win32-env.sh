# shellcheck shell=bash
# Sourced by scripts/test-win32 and developers: runs the 32-bit Windows build for real on a 64-bit
# kernel that cannot execute 32-bit code itself. 32-bit Wine runs under the user-mode i386 emulator,
# which the kernel starts for our marked copies of its 32-bit loaders while a binfmt_misc entry of
# ours exists.
#   source scripts/lib/win32-env.sh
#   trap tarnwick_win32_stop EXIT
#   tarnwick_win32_start [folder]   # exports DISPLAY, WINEPREFIX, TARNWICK_WINE32, TARNWICK_WINE32_TEMP
#   tarnwick_win32_stop             # idempotent: stops what tarnwick_win32_start started, removes the entry
# Needs root (or sudo) for the binfmt_misc entry. Uses a display, a Wine prefix and a wineserver of its
# own, so the wine64 environment of scripts/lib/wine-env.sh is not touched, before, during or after.
#
# Why the private loader folder: Wine takes its own folder from /proc/self/exe and starts every further
# process with the loader found there. The 32-bit loader must go through the static preloader (without
# it start-up under the emulator takes a minute and fails); Debian ships that preloader in a package we
# unpack into the cache (scripts/setup) but do not install. So the loaders are real copies beside the
# preloader, with links to Wine's library and data folders where the loaders look for them.

TARNWICK_CACHE_ROOT="${TARNWICK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick}"
TARNWICK_WIN32_EMULATOR="${TARNWICK_WIN32_EMULATOR:-/usr/bin/qemu-i386-static}"
TARNWICK_BINFMT_DIR=/proc/sys/fs/binfmt_misc

# The unpacked preloader that matches the installed 32-bit Wine (scripts/setup puts it there).
tarnwick_win32_preloader() {
  local version
  version="$(dpkg-query -W -f='${Version}' wine32:i386 2>/dev/null)" || return 1
  printf '%s\n' "$TARNWICK_CACHE_ROOT/wine32-preloader/$version/wine-preloader"
}

_tarnwick_win32_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

tarnwick_win32_start() {
  local base="${1:-}"
  if [ -z "$base" ]; then
    base="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-win32.XXXXXX")"
    TARNWICK_WIN32_OWN_BASE=1
  fi
  mkdir -p "$base"
  export TARNWICK_WIN32_BASE="$base"
  # What a wine64 environment in the same shell had set, given back by tarnwick_win32_stop.
  local name
  TARNWICK_WIN32_SAVED=()
  TARNWICK_WIN32_RESTORE=1
  for name in DISPLAY WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEARCH; do
    if [ -n "${!name+set}" ]; then TARNWICK_WIN32_SAVED+=("$name=${!name}"); fi
  done

  local preloader
  preloader="$(tarnwick_win32_preloader)" || { echo "win32-env: 32-bit Wine (wine32:i386) is not installed; run scripts/setup" >&2; return 1; }
  [ -f "$preloader" ] || { echo "win32-env: no preloader at $preloader; run scripts/setup" >&2; return 1; }
  [ -x "$TARNWICK_WIN32_EMULATOR" ] || { echo "win32-env: no i386 emulator at $TARNWICK_WIN32_EMULATOR; run scripts/setup" >&2; return 1; }

  # The loader folder, laid out as Debian's: lib/wine beside lib/<triplet>/wine and share/wine.
  local loader="$base/loader"
  rm -rf "$loader"
  mkdir -p "$loader/lib/wine" "$loader/lib/i386-linux-gnu" "$loader/lib/x86_64-linux-gnu" "$loader/share"
  cp /usr/lib/wine/wine /usr/lib/wine/wine64 "$loader/lib/wine/"
  cp "$preloader" "$loader/lib/wine/wine-preloader"
  ln -s /usr/lib/wine/wineserver "$loader/lib/wine/wineserver"
  ln -s /usr/lib/i386-linux-gnu/wine "$loader/lib/i386-linux-gnu/wine"
  ln -s /usr/lib/x86_64-linux-gnu/wine "$loader/lib/x86_64-linux-gnu/wine"
  ln -s /usr/share/wine "$loader/share/wine"
  # Our copies carry a mark in the unused padding of their ELF identification, and the kernel entry
  # matches only marked files: 32-bit programs of anyone else on the machine (a wine64 prefix being
  # made elsewhere, say) still fail at once as they always did, instead of crawling through the emulator.
  local file
  for file in "$loader/lib/wine/wine" "$loader/lib/wine/wine-preloader"; do
    printf 'TRNWK32' | dd of="$file" bs=1 seek=9 conv=notrunc status=none
  done
  export TARNWICK_WINE32="$loader/lib/wine/wine"
  export TARNWICK_WINE32_WINE64="$loader/lib/wine/wine64"

  # The kernel hands our marked i386 executables to the emulator while this entry exists. "F" opens
  # the emulator now, so it is found whatever root or namespace a process later runs in.
  if [ ! -e "$TARNWICK_BINFMT_DIR/register" ]; then
    _tarnwick_win32_root mount -t binfmt_misc binfmt_misc "$TARNWICK_BINFMT_DIR" || return 1
  fi
  # An entry left by a run that was killed outright goes first.
  local entry
  for entry in "$TARNWICK_BINFMT_DIR"/tarnwick-i386-*; do
    [ -e "$entry" ] || continue
    kill -0 "${entry##*-}" 2>/dev/null || echo -1 | _tarnwick_win32_root tee "$entry" >/dev/null || true
  done
  TARNWICK_BINFMT_ENTRY="tarnwick-i386-$$"
  local magic='\x7fELF\x01\x01\x01\x00\x00TRNWK32\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  if [ ! -e "$TARNWICK_BINFMT_DIR/$TARNWICK_BINFMT_ENTRY" ]; then
    printf ':%s:M::%s:%s:%s:F\n' "$TARNWICK_BINFMT_ENTRY" "$magic" "$mask" "$TARNWICK_WIN32_EMULATOR" |
      _tarnwick_win32_root tee "$TARNWICK_BINFMT_DIR/register" >/dev/null || { unset TARNWICK_BINFMT_ENTRY; return 1; }
  fi
  export TARNWICK_BINFMT_ENTRY

  export TARNWICK_WIN32_PREFIX="$base/prefix"
  export WINEPREFIX="$TARNWICK_WIN32_PREFIX"
  export WINEDEBUG=-all
  # One 32-bit component crashes while the prefix is made; the debugger would then wait forever.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe="
  export WINEARCH=win64

  # A display of our own, up before the first Wine process of the prefix.
  local n=110
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$base/xvfb.log" 2>&1 &
  TARNWICK_WIN32_XVFB_PID=$!
  export TARNWICK_WIN32_XVFB_PID
  export DISPLAY=":$n"
  local _
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  [ -e "/tmp/.X11-unix/X$n" ] || { echo "win32-env: Xvfb did not start, see $base/xvfb.log" >&2; return 1; }

  # Made with the entry registered, the prefix gets its 32-bit half.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$TARNWICK_WINE32_WINE64" wineboot -i >"$base/wineboot.log" 2>&1 || true
  fi
  [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ] ||
    { echo "win32-env: the prefix has no 32-bit half, see $base/wineboot.log" >&2; return 1; }
  "$TARNWICK_WINE32_WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  local temp_win='C:\users\Public\Temp'
  mkdir -p "$WINEPREFIX/drive_c/users/Public/Temp"
  "$TARNWICK_WINE32_WINE64" reg add 'HKCU\Environment' /v TEMP /t REG_EXPAND_SZ /d "$temp_win" /f >/dev/null 2>&1 || true
  "$TARNWICK_WINE32_WINE64" reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d "$temp_win" /f >/dev/null 2>&1 || true
  export TARNWICK_WINE32_TEMP="$WINEPREFIX/drive_c/users/Public/Temp"
  "$loader/lib/wine/wineserver" -w 2>/dev/null || true
}

# Safe to call at any point of a failed start, and more than once.
tarnwick_win32_stop() {
  if [ -n "${TARNWICK_WIN32_PREFIX:-}" ]; then
    # Ends every Wine process of our prefix, the emulated ones included, and the server.
    WINEPREFIX="$TARNWICK_WIN32_PREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true
    WINEPREFIX="$TARNWICK_WIN32_PREFIX" /usr/lib/wine/wineserver -w 2>/dev/null || true
    # A process that never reached the server (one stuck while starting) is found by its prefix.
    # Read in the shell itself: a helper program would carry our prefix in its own environment.
    local environ pid entry
    for environ in /proc/[0-9]*/environ; do
      pid="${environ#/proc/}"; pid="${pid%/environ}"
      [ "$pid" = "$$" ] && continue
      { while IFS= read -r -d '' entry; do
          if [ "$entry" = "WINEPREFIX=$TARNWICK_WIN32_PREFIX" ]; then kill -KILL "$pid" 2>/dev/null || true; break; fi
        done <"$environ"; } 2>/dev/null || true
    done
  fi
  if [ -n "${TARNWICK_WIN32_XVFB_PID:-}" ]; then
    kill "$TARNWICK_WIN32_XVFB_PID" 2>/dev/null || true
    wait "$TARNWICK_WIN32_XVFB_PID" 2>/dev/null || true
    unset TARNWICK_WIN32_XVFB_PID
  fi
  if [ -n "${TARNWICK_BINFMT_ENTRY:-}" ]; then
    if [ -e "$TARNWICK_BINFMT_DIR/$TARNWICK_BINFMT_ENTRY" ]; then
      echo -1 | _tarnwick_win32_root tee "$TARNWICK_BINFMT_DIR/$TARNWICK_BINFMT_ENTRY" >/dev/null || true
    fi
    unset TARNWICK_BINFMT_ENTRY
  fi
  if [ -n "${TARNWICK_WIN32_OWN_BASE:-}" ] && [ -n "${TARNWICK_WIN32_BASE:-}" ]; then
    rm -rf "$TARNWICK_WIN32_BASE"
    unset TARNWICK_WIN32_OWN_BASE
  fi
  unset TARNWICK_WIN32_BASE TARNWICK_WIN32_PREFIX TARNWICK_WINE32 TARNWICK_WINE32_WINE64 TARNWICK_WINE32_TEMP
  if [ -n "${TARNWICK_WIN32_RESTORE:-}" ]; then
    unset DISPLAY WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEARCH
    local saved
    # Each saved entry is NAME=value.
    # shellcheck disable=SC2163
    for saved in "${TARNWICK_WIN32_SAVED[@]}"; do export "$saved"; done
    unset TARNWICK_WIN32_SAVED TARNWICK_WIN32_RESTORE
  fi
}
