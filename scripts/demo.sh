#!/usr/bin/env bash
# Installs QUARTOL from the demo medium into a sandbox of drive folders and
# shows each window as a person would see it.
#
#   scripts/demo.sh                 the answers are typed by this script
#   scripts/demo.sh --interactive   you answer each dialog at the terminal
#   scripts/demo.sh --old-data      drive D already holds bookkeeping data of
#                                   version 5.0, so the installation converts
#                                   them (both options may be combined)
#   scripts/demo.sh --sets          drive C already holds backup sets 4 and 9
#                                   besides the medium's set 0, so the
#                                   installation shows the list of sets and
#                                   restores the newest (set 9)
set -euo pipefail
cd "$(dirname "$0")/.."
interactive=0
old_data=0
sets=0
for arg in "$@"; do
  case "$arg" in
    --interactive) interactive=1 ;;
    --old-data) old_data=1 ;;
    --sets) sets=1 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option \"$arg\" (see --help)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
build=${QUARTOL_BUILD:-build}
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quartol-setup quartol-mkdata quartol-backup demo_medium >/dev/null

sandbox="$PWD/$build/demo-sandbox"
rm -rf "$sandbox"
mkdir -p "$sandbox/c" "$sandbox/d" "$sandbox/mutex"
if [ "$old_data" = 1 ]; then
  "$build/tools/quartol-mkdata" --out "$sandbox/d/DIVEVAVOR/ZELM" --version 5.0 \
    --accounts 60 --bookings 5000
  echo "Drive D holds data of version 5.0: the installation converts them."
fi
if [ "$sets" = 1 ]; then
  for year in 2024 2025; do
    "$build/tools/quartol-backup" sample "$sandbox/sets-$year" --year "$year" >/dev/null
    "$build/tools/quartol-backup" create "$sandbox/sets-$year" "$sandbox/c/ZEROV-IZIRIDIV" \
      --number $([ "$year" = 2024 ] && echo 4 || echo 9) >/dev/null
    rm -rf "$sandbox/sets-$year"
  done
  # Set 4 is a day old, set 9 a day in the future: the medium's set 0,
  # copied while installing, lies between them.
  touch -d '-1 day' "$sandbox/c/ZEROV-IZIRIDIV/URT00004.001"
  touch -d '+1 day' "$sandbox/c/ZEROV-IZIRIDIV/URT00009.001"
  echo "Drive C holds backup sets 4 and 9: the installation lists them with set 0."
fi
export QUARTOL_DRIVES="C=$sandbox/c;D=$sandbox/d;R=$PWD/$build/demo-medium"
export QUARTOL_START_DIR='R:\'
export QUARTOL_TRANSCRIPT="$sandbox/transcript.jsonl"
export QUARTOL_MUTEX_DIR="$sandbox/mutex"
unset QUARTOL_SCRIPT QUARTOL_FAULTS

echo "Drives: C and D are folders under $sandbox; the medium is drive R ($build/demo-medium)."
echo
status=0
if [ "$interactive" = 1 ]; then
  "$build/app/quartol-setup" --console || status=$?
else
  # The answers a person would give: drive D, OK, on an empty drive confirm
  # that the medium's backup set 0 was read into \DIVEVAVOR\ZELM, then
  # confirm the final message.
  answers=('type Edit1 "D"' 'click k_ok' '')
  # With several sets the list comes first; Enter takes the newest.
  [ "$sets" = 1 ] && [ "$old_data" = 0 ] && answers+=('')
  [ "$old_data" = 1 ] || answers+=('')
  printf '%s\n' "${answers[@]}" |
    "$build/app/quartol-setup" --console 2>&1 || status=$?
fi
echo
echo "quartol-setup ended with exit code $status."
echo "Installed on drive D ($sandbox/d):"
(cd "$sandbox/d" && find . -type f | sed 's|^\./|  |' | sort)
echo "Transcript: $QUARTOL_TRANSCRIPT"
exit "$status"
