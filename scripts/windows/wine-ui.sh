# shellcheck shell=sh disable=SC1003,SC2034  # sourced; Windows paths end in a backslash
# Shared by the scripts that run the Windows programs with their windows
# under wine64 (run-setup.sh, scenarios.sh, screenshots.sh). Sourced, not run.
#
# The window runs use a prefix of their own, QUARTOL_UI_WINEPREFIX (default
# <repo>/build-win/wineprefix-ui): its drive letters are changed for each run,
# which the prefix of the conformance tests must not see. In it, Wine does not
# hand its windows to a window manager (there is none on Xvfb; a managed
# window would wait two seconds for one each time it is hidden).
#
# Drive letters are mapped the way Wine keeps them: symbolic links in
# $WINEPREFIX/dosdevices ("d:" -> folder). Drive C stays the prefix's own
# unless the map names it; then its folder gets links to the prefix's system
# folders (windows, users, ProgramData, Program Files) so that Wine still
# finds itself there.

ui_repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$ui_repo/scripts/windows/wine-fonts.sh"
WINEPREFIX="${QUARTOL_UI_WINEPREFIX:-$ui_repo/build-win/wineprefix-ui}"
WINEDEBUG="${WINEDEBUG:--all}"
WINEARCH=win64
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES
if [ -x /usr/lib/wine/wine64 ]; then
  ui_wine=/usr/lib/wine/wine64
else
  ui_wine=$(command -v wine64 || true)
fi
# Wine finds its own fonts and data relative to the loader.
WINELOADER=$ui_wine
export WINELOADER
ui_wineserver="$(dirname "${ui_wine:-/usr/lib/wine/wine64}")/wineserver"
[ -x "$ui_wineserver" ] || ui_wineserver=$(command -v wineserver || echo wineserver)
# A hung Wine never blocks a run for longer than this (seconds).
ui_timeout="${QUARTOL_WINE_TIMEOUT:-120}"

ui_die() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Checks that the tools are there; names the packages that are missing.
ui_check_tools() {
  missing=""
  [ -n "$ui_wine" ] || missing="$missing wine64"
  command -v Xvfb >/dev/null 2>&1 || missing="$missing xvfb"
  for tool in "$@"; do
    case "$tool" in
      import) command -v import >/dev/null 2>&1 || missing="$missing imagemagick" ;;
      fonts) missing="$missing$(wine_fonts_missing)" ;;
    esac
  done
  [ -z "$missing" ] || ui_die "missing packages:$missing (apt-get install$missing)"
}

# Creates the prefix on first use (wineboot) and sets it up for windows
# without a window manager.
ui_prefix() {
  if [ -f "$WINEPREFIX/.quartol-ui-ready" ]; then
    ui_fonts
    return 0
  fi
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    if command -v flock >/dev/null 2>&1; then flock 9; fi
    if [ ! -f "$WINEPREFIX/.quartol-ui-ready" ]; then
      timeout 300 "$ui_wine" wineboot --init >/dev/null 2>&1 || true
      timeout 60 "$ui_wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N \
        /f >/dev/null 2>&1 || true
      timeout 60 "$ui_wineserver" -w || true
      if [ -f "$WINEPREFIX/system.reg" ]; then touch "$WINEPREFIX/.quartol-ui-ready"; fi
    fi
  ) 9>"$(dirname "$WINEPREFIX")/.wineprefix-ui.lock"
  [ -f "$WINEPREFIX/.quartol-ui-ready" ] || ui_die "could not create the Wine prefix $WINEPREFIX"
  ui_fonts
}

ui_fonts() {
  wine_fonts_link "$WINEPREFIX"
}

# A host path as Windows sees it through drive Z: ("/tmp/a" -> "Z:\tmp\a").
ui_winpath() {
  abs=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  printf 'Z:%s' "$abs" | tr '/' '\\'
}

# Maps drive letters to host folders: "C=/x;D=/y;R=/z" (the QUARTOL_DRIVES
# form). Every other letter but Z goes away; C without a folder stays the
# prefix's own. The programs of the prefix still running are ended first.
ui_map_drives() {
  dev="$WINEPREFIX/dosdevices"
  # A running Wine session keeps the letters it knows: start a new one.
  timeout 20 "$ui_wineserver" -k >/dev/null 2>&1 || true
  for link in "$dev"/?:; do
    [ -L "$link" ] || continue
    letter=$(basename "$link" :)
    case "$letter" in z) continue ;; esac
    rm -f "$link"
  done
  ln -s ../drive_c "$dev/c:"
  old_ifs=$IFS
  IFS=';'
  # shellcheck disable=SC2086  # the entries are split on ;
  set -- $1
  IFS=$old_ifs
  for entry in "$@"; do
    [ -n "$entry" ] || continue
    letter=$(printf '%s' "${entry%%=*}" | tr '[:upper:]' '[:lower:]' | tr -d ' ')
    folder=${entry#*=}
    [ -d "$folder" ] || ui_die "the folder $folder of drive $letter does not exist"
    folder=$(cd "$folder" && pwd)
    if [ "$letter" = c ]; then
      for sys in windows users ProgramData "Program Files" "Program Files (x86)"; do
        if [ ! -e "$folder/$sys" ] && [ ! -L "$folder/$sys" ]; then ln -s "$WINEPREFIX/drive_c/$sys" "$folder/$sys"; fi
      done
    fi
    rm -f "$dev/$letter:"
    ln -s "$folder" "$dev/$letter:"
  done
}

# Undoes what the map did to drive C's folder.
ui_unmap_c() {
  folder=$1
  for sys in windows users ProgramData "Program Files" "Program Files (x86)"; do
    if [ -L "$folder/$sys" ]; then rm -f "$folder/$sys"; fi
  done
}

# Starts an X server for the windows unless one is there (DISPLAY set).
ui_display() {
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  command -v Xvfb >/dev/null 2>&1 || ui_die "no DISPLAY and no Xvfb (apt-get install xvfb)"
  n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "${QUARTOL_SCREEN:-1024x768x24}" -nolisten tcp >/dev/null 2>&1 &
  ui_xvfb_pid=$!
  DISPLAY=":$n"
  export DISPLAY
  i=0
  while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
}

# Stops what ui_display started and the Wine server of the prefix, and gives
# the prefix its own drive C back.
ui_cleanup() {
  timeout 20 "$ui_wineserver" -k >/dev/null 2>&1 || true
  if [ -d "$WINEPREFIX/dosdevices" ]; then
    rm -f "$WINEPREFIX/dosdevices/c:"
    ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
  fi
  if [ -n "${ui_xvfb_pid:-}" ]; then
    kill "$ui_xvfb_pid" 2>/dev/null || true
    wait "$ui_xvfb_pid" 2>/dev/null || true
    ui_xvfb_pid=""
  fi
}
