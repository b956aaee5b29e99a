#!/bin/sh
# Runs SETUP.EXE (the x86_64 build) under wine64 with its windows, taking
# the same settings as the Linux program quartol-setup (docs/automation.md):
#
#   scripts/windows/run-setup.sh [--exe SETUP.exe]
#
#   QUARTOL_DRIVES      "C=/srv/c;D=/srv/d;R=/media/cd": the Wine prefix's
#                       drive letters for the run (C without a folder stays the
#                       prefix's own drive C)
#   QUARTOL_START_DIR   "R:\" or "R:\MEDIUM": where the program starts (the
#                       medium); default the root of the first mapped drive
#   QUARTOL_SCRIPT      script answering the windows (a host path)
#   QUARTOL_TRANSCRIPT  file for the JSON Lines transcript (a host path)
#   QUARTOL_FAULTS      simulated drive faults, handed on as they are
#
# Without DISPLAY an Xvfb server is started for the run. A run that hangs is
# stopped after QUARTOL_WINE_TIMEOUT seconds (default 120, exit code 124).
# The exit code is SETUP.EXE's; 2 for bad arguments.
# shellcheck disable=SC1003  # Windows paths end in a backslash
set -eu

script_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/windows/wine-ui.sh
. "$script_dir/wine-ui.sh"

exe="$ui_repo/build-win64/app/SETUP.exe"
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --exe)
      [ $# -ge 2 ] || { echo "run-setup: --exe needs a file" >&2; exit 2; }
      exe=$2
      shift 2
      ;;
    *)
      echo "run-setup: unknown argument '$1' (try --help)" >&2
      exit 2
      ;;
  esac
done
[ -f "$exe" ] || ui_die "no $exe (cmake --preset windows-x86_64 && cmake --build --preset windows-x86_64)"
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")

ui_check_tools xvfb
ui_prefix

drives="${QUARTOL_DRIVES:-}"
# The folder of a mapped letter, from the map.
folder_of() {
  want=$(printf '%s' "$1" | tr '[:lower:]' '[:upper:]')
  printf '%s\n' "$drives" | tr ';' '\n' | while IFS= read -r entry; do
    letter=$(printf '%s' "${entry%%=*}" | tr '[:lower:]' '[:upper:]' | tr -d ' ')
    if [ "$letter" = "$want" ]; then
      printf '%s\n' "${entry#*=}"
      break
    fi
  done
}

start="${QUARTOL_START_DIR:-}"
if [ -z "$start" ]; then
  first=$(printf '%s' "$drives" | tr ';' '\n' | sed -n 's/^ *\([A-Za-z]\) *=.*/\1/p' | head -n 1)
  start="${first:-C}:\\"
fi
start_letter=$(printf '%s' "$start" | cut -c1)
start_rest=$(printf '%s' "$start" | cut -c3- | tr '\\' '/')
start_folder=$(folder_of "$start_letter")
if [ -z "$start_folder" ]; then
  [ "$(printf '%s' "$start_letter" | tr 'c' 'C')" = C ] ||
    ui_die "QUARTOL_START_DIR: drive $start_letter is not mapped"
  start_folder="$WINEPREFIX/drive_c"
fi
start_dir="$start_folder/$start_rest"
[ -d "$start_dir" ] || ui_die "QUARTOL_START_DIR: $start_dir does not exist"

if [ -n "${QUARTOL_SCRIPT:-}" ]; then
  QUARTOL_SCRIPT=$(ui_winpath "$QUARTOL_SCRIPT")
  export QUARTOL_SCRIPT
fi
if [ -n "${QUARTOL_TRANSCRIPT:-}" ]; then
  QUARTOL_TRANSCRIPT=$(ui_winpath "$QUARTOL_TRANSCRIPT")
  export QUARTOL_TRANSCRIPT
fi

exec 8>"$(dirname "$WINEPREFIX")/.wineprefix-ui-run.lock"
if command -v flock >/dev/null 2>&1; then flock 8; fi
c_folder=$(folder_of C)
trap 'ui_cleanup; if [ -n "$c_folder" ]; then ui_unmap_c "$c_folder"; fi' EXIT
ui_map_drives "$drives"
ui_display
rc=0
(cd "$start_dir" && timeout "$ui_timeout" "$ui_wine" "$exe") || rc=$?
exit "$rc"
