# Sourced by scripts/test, scripts/run and developers: a private X display and Wine prefix.
#   source scripts/lib/wine-env.sh
#   tarnwick_wine_start [folder]   # starts Xvfb, makes a prefix, exports DISPLAY, WINEPREFIX, ...
#   tarnwick_wine_stop             # stops only what tarnwick_wine_start started
# Nothing here touches ~/.wine or an X server that was already running.

TARNWICK_WINE64="${TARNWICK_WINE64:-/usr/lib/wine/wine64}"
[ -x "$TARNWICK_WINE64" ] || TARNWICK_WINE64="$(command -v wine64 || command -v wine || true)"
export TARNWICK_WINE64

tarnwick_wine_start() {
  local base="${1:-}"
  if [ -z "$base" ]; then base="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-wine.XXXXXX")"; fi
  mkdir -p "$base"
  export TARNWICK_WINE_BASE="$base"
  export WINEPREFIX="$base/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64

  # A display of our own: the first free number from 90 up.
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$base/xvfb.log" 2>&1 &
  TARNWICK_XVFB_PID=$!
  export TARNWICK_XVFB_PID
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done

  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$TARNWICK_WINE64" wineboot -i >"$base/wineboot.log" 2>&1 || true
  fi
  # Wine otherwise waits two seconds whenever a window hides.
  "$TARNWICK_WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  # Tests see one known temp folder inside the prefix, whatever the host's environment says.
  local temp_win='C:\users\Public\Temp'
  mkdir -p "$WINEPREFIX/drive_c/users/Public/Temp"
  "$TARNWICK_WINE64" reg add 'HKCU\Environment' /v TEMP /t REG_EXPAND_SZ /d "$temp_win" /f >/dev/null 2>&1 || true
  "$TARNWICK_WINE64" reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d "$temp_win" /f >/dev/null 2>&1 || true
  export TARNWICK_WINE_TEMP="$WINEPREFIX/drive_c/users/Public/Temp"
  "${TARNWICK_WINE64%/*}/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
}

tarnwick_wine_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    WINEPREFIX="$WINEPREFIX" "${TARNWICK_WINE64%/*}/wineserver" -k 2>/dev/null || wineserver -k 2>/dev/null || true
  fi
  if [ -n "${TARNWICK_XVFB_PID:-}" ]; then
    kill "$TARNWICK_XVFB_PID" 2>/dev/null || true
    wait "$TARNWICK_XVFB_PID" 2>/dev/null || true
    unset TARNWICK_XVFB_PID
  fi
}
