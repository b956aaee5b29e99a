#!/bin/sh
# Runs a 64-bit Windows program under wine64, headless, with its own prefix.
#
#   scripts/windows/wine-run.sh PROGRAM.exe [ARGS...]
#
# The prefix is QUARTOL_WINEPREFIX (default <repo>/build-win/wineprefix); it is
# created with `wineboot --init` on first use. No display is needed for
# programs without windows (programs with windows: run under xvfb-run). Wine's
# own messages are off (WINEDEBUG=-all).
# The exit code is the program's.
set -eu

if [ $# -lt 1 ] || [ "$1" = -h ] || [ "$1" = --help ]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  [ $# -ge 1 ] && exit 0
  exit 2
fi

repo=$(cd "$(dirname "$0")/../.." && pwd)
WINEPREFIX="${QUARTOL_WINEPREFIX:-$repo/build-win/wineprefix}"
WINEDEBUG="${WINEDEBUG:--all}"
WINEARCH=win64
# No dialogs asking to install Mono or Gecko.
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES

if [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
elif command -v wine64 >/dev/null 2>&1; then
  wine=wine64
else
  echo "wine-run: wine64 not found (apt-get install wine64)" >&2
  exit 1
fi
WINELOADER=$wine
export WINELOADER

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One initialisation at a time; parallel tests share the prefix.
  (
    if command -v flock >/dev/null 2>&1; then flock 9; fi
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true
      # Let the prefix settle before the first real program starts.
      wineserver="$(dirname "$wine")/wineserver"
      if [ -x "$wineserver" ]; then timeout 60 "$wineserver" -w || true; fi
    fi
  ) 9>"$(dirname "$WINEPREFIX")/.wineprefix.lock"
  [ -f "$WINEPREFIX/system.reg" ] || {
    echo "wine-run: could not create the prefix $WINEPREFIX" >&2
    exit 1
  }
fi

# Windows are not handed to a window manager: there is none on Xvfb, and a
# managed window waits two seconds for one each time it is hidden.
if [ ! -f "$WINEPREFIX/.quartol-unmanaged" ]; then
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 &&
    touch "$WINEPREFIX/.quartol-unmanaged"
fi

# The fonts the windows are drawn with (wine-fonts.sh).
. "$repo/scripts/windows/wine-fonts.sh"
wine_fonts_link "$WINEPREFIX"

exec "$wine" "$@"
