#!/bin/sh
# Takes a picture of every window of the Windows build, for review: runs the
# x86_64 SETUP.EXE under wine64 on Xvfb with sandbox drives and walks through
# its windows with scripts, then the dialog program for the message dialogs
# the installer does not reach by itself.
#
#   scripts/windows/screenshots.sh [--out DIR] [--linux-build DIR]
#                                  [--exe SETUP.exe] [--dialogs quartol_dialogs.exe]
#
#   --out          where the PNG files go; default <repo>/build-win64/screenshots
#   --linux-build  Linux build folder with the demo medium and the compiled
#                  catalog (demo-medium/, catalog/text.txt); default <repo>/build
#   --exe          default <repo>/build-win64/app/SETUP.exe
#   --dialogs      default <repo>/build-win64/tests/windows/quartol_dialogs.exe
#
# Pictures (the whole 1024 x 768 screen):
#   01-drive-chooser    the chooser, with \DIVEVAVOR on drives D and E
#   02-setup-form       the setup form, drive E proposed
#   03-information      the information at the end of the installation
#   04-closing-screen   the closing screen
#   05-message-box      the plain message box "Ungültige Laufwerkbezeichnung"
#   06-error            an error message of the catalog (with help)
#   07-question         a question
#   08-help             the help page that F1 opens from the question
#   09-stop-message     the stop message of an I/O error
#   10-backup-sets      the list of backup sets on drive C (two older sets
#                       besides the medium's set 0)
# Needs: wine64, xvfb, imagemagick (import), and quartol-backup of the Linux
# build (tools/). Exit codes: 0 all pictures
# taken, 1 a step failed, 2 bad arguments.
set -eu

script_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/windows/wine-ui.sh
. "$script_dir/wine-ui.sh"

out="$ui_repo/build-win64/screenshots"
linux_build="$ui_repo/build"
exe="$ui_repo/build-win64/app/SETUP.exe"
dialogs="$ui_repo/build-win64/tests/windows/quartol_dialogs.exe"
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --out | --linux-build | --exe | --dialogs)
      [ $# -ge 2 ] || { echo "screenshots: $1 needs a value" >&2; exit 2; }
      case "$1" in
        --out) out=$2 ;;
        --linux-build) linux_build=$2 ;;
        --exe) exe=$2 ;;
        --dialogs) dialogs=$2 ;;
      esac
      shift 2
      ;;
    *)
      echo "screenshots: unknown argument '$1' (try --help)" >&2
      exit 2
      ;;
  esac
done

medium="$linux_build/demo-medium"
catalog="$linux_build/catalog"
[ -f "$medium/q_uartD.000" ] || ui_die "no demo medium in $medium (Linux target demo_medium)"
[ -f "$catalog/text.txt" ] || ui_die "no compiled catalog in $catalog (Linux target demo_medium)"
[ -f "$exe" ] || ui_die "no $exe (cmake --preset windows-x86_64 && cmake --build --preset windows-x86_64)"
[ -f "$dialogs" ] || ui_die "no $dialogs (the preset windows-x86_64 builds it)"
[ -x "$linux_build/tools/quartol-backup" ] || ui_die "no $linux_build/tools/quartol-backup (Linux target quartol-backup)"
medium=$(cd "$medium" && pwd)
catalog=$(cd "$catalog" && pwd)

ui_check_tools import fonts
ui_prefix
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quartol-screenshots.XXXXXX")
exec 8>"$(dirname "$WINEPREFIX")/.wineprefix-ui-run.lock"
if command -v flock >/dev/null 2>&1; then flock 8; fi
trap 'ui_cleanup; ui_unmap_c "$work/c"; ui_unmap_c "$work/c2"; ui_unmap_c "$work/c3"; rm -rf "$work"' EXIT
ui_display

# shoot NAME... : runs the program in the background (the command after
# "--") and takes one picture each time its script reaches a wait step.
shoot() {
  names=""
  while [ "$1" != -- ]; do
    names="$names $1"
    shift
  done
  shift
  transcript="$work/transcript.jsonl"
  rm -f "$transcript"
  QUARTOL_TRANSCRIPT=$(ui_winpath "$transcript")
  export QUARTOL_TRANSCRIPT
  "$@" >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  k=0
  for name in $names; do
    k=$((k + 1))
    i=0
    while :; do
      seen=$(grep -c '"action":"wait"' "$transcript" 2>/dev/null) || true
      [ "${seen:-0}" -lt "$k" ] || break
      kill -0 "$pid" 2>/dev/null || { cat "$work/stderr" >&2; ui_die "the run ended before $name"; }
      [ $i -lt 600 ] || ui_die "no window for $name after 60 s"
      sleep 0.1
      i=$((i + 1))
    done
    # Let the windows paint.
    sleep 0.6
    import -window root "$out/$name.png"
    echo "screenshots: $out/$name.png"
  done
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || { cat "$work/stderr" >&2; ui_die "the run ended with exit code $rc"; }
}

# run_setup SCRIPT [ARGUMENT...]
run_setup() {
  run_script=$1
  shift
  (cd "$medium" && QUARTOL_SCRIPT=$(ui_winpath "$run_script") exec timeout "$ui_timeout" "$ui_wine" "$exe" "$@")
}

# The installation with two earlier ones to choose from.
mkdir -p "$work/c" "$work/d/DIVEVAVOR" "$work/e/DIVEVAVOR"
ui_map_drives "C=$work/c;D=$work/d;E=$work/e;R=$medium"
cat >"$work/install.script" <<'EOF'
expect form Tsetupzeiglwsfrm
wait 1200
pick RadioGroup1 1
click button_ok
expect form Tsetupfrm
wait 1200
click k_ok
expect text "Nr. 0 von Laufwerk C wurde erfolgreich eingelesen"
press Enter
expect form Tinfofrm
wait 1200
press Enter
expect form Tendebildfrm
wait 900
EOF
shoot 01-drive-chooser 02-setup-form 03-information 04-closing-screen -- \
  run_setup "$work/install.script"

# A wrong drive letter: the plain message box.
ui_unmap_c "$work/c"
mkdir -p "$work/c2" "$work/d2"
ui_map_drives "C=$work/c2;D=$work/d2;R=$medium"
cat >"$work/wrong.script" <<'EOF'
expect form Tsetupfrm
type Edit1 "1"
click k_ok
expect text "Ungültige Laufwerkbezeichnung"
wait 1200
press Enter
expect text "Installation abgebrochen"
press Enter
EOF
shoot 05-message-box -- run_setup "$work/wrong.script"

# The message dialogs of the catalog.
cat >"$work/dialogs.script" <<'EOF'
expect form Tinfofrm
wait 1200
press Enter
expect form Tfragefrm
wait 1200
press F1
expect form Thilfefrm
wait 1200
click button_ende
expect form Tfragefrm
press Enter
expect form Tinfofrm
wait 1200
press Enter
EOF
# The catalog folder as drive T: the program takes 20 characters of it.
ui_map_drives "C=$work/c2;D=$work/d2;T=$catalog"
run_dialogs() {
  QUARTOL_SCRIPT=$(ui_winpath "$work/dialogs.script") \
    timeout "$ui_timeout" "$ui_wine" "$dialogs" 'T:'
}
shoot 06-error 07-question 08-help 09-stop-message -- run_dialogs

# The list of backup sets: sets 3 and 7 of a club's first years on drive C,
# older than the copy of set 0 the installation makes.
ui_unmap_c "$work/c2"
mkdir -p "$work/c3" "$work/d3"
for n in 3 7; do
  "$linux_build/tools/quartol-backup" sample "$work/data$n" --year $((2021 + n / 3)) >/dev/null 2>&1 ||
    ui_die "quartol-backup sample failed"
  "$linux_build/tools/quartol-backup" create "$work/data$n" "$work/c3/ZEROV-IZIRIDIV" --number "$n" \
    >/dev/null 2>&1 || ui_die "quartol-backup create failed"
done
touch -d "2023-01-14 18:22:05" "$work/c3/ZEROV-IZIRIDIV/URT00003.001"
touch -d "2024-02-03 09:41:37" "$work/c3/ZEROV-IZIRIDIV/URT00007.001"
ui_map_drives "C=$work/c3;D=$work/d3;R=$medium"
cat >"$work/sets.script" <<'EOF'
expect form Tsetupfrm
type Edit1 "D"
click k_ok
expect form Tbtabfrm
wait 1200
press Enter
expect text "Nr. 0 von Laufwerk C wurde erfolgreich eingelesen"
press Enter
expect form Tinfofrm
press Enter
EOF
shoot 10-backup-sets -- run_setup "$work/sets.script"

# The options window of SETUP.EXE /?.
cat >"$work/options.script" <<'EOF'
expect text "Aufruf: SETUP.EXE"
wait 1200
press Enter
EOF
shoot 11-options -- run_setup "$work/options.script" "/?"

echo "screenshots: 11 pictures in $out"
