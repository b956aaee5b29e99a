#!/bin/sh
# Runs the installer's scenario scripts (tests/windows/scenarios) against the
# Windows build under wine64 (with Xvfb) and against the Linux program, and
# compares what both did:
#
#   scripts/windows/scenarios.sh [--linux-build DIR] [--exe SETUP.exe]
#                                [--holder HOLDER.exe] [--work DIR] [--keep]
#                                [NAME...]
#
#   --linux-build  the Linux build folder with app/quartol-setup and the demo
#                  medium (demo-medium/); default <repo>/build
#   --exe          the x86_64 SETUP.EXE; default <repo>/build-win64/app/SETUP.exe
#   --holder       the program that holds files open with no sharing
#                  (platform_file_holder.exe of the same build); default
#                  <exe's build>/tests/platform_win/platform_file_holder.exe
#   --work         folder for the sandboxes and transcripts; default a new
#                  temporary folder, removed at the end unless --keep
#   NAME           scenarios to run; default all: invalid-letter,
#                  too-little-space, demo-install, second-copy, convert-5.0,
#                  backup-other-drive, restore-three-sets, restore-no-set,
#                  restore-damaged-set, restore-read-only, unpack-disk-full,
#                  reinstall-file-in-use, options-window
#
# Each scenario runs with the demo medium as drive R (the start folder) and
# empty sandbox folders as drives C and D, on Linux through QUARTOL_DRIVES
# and under Wine through the prefix's drive mappings. Compared are the exit
# codes, the transcripts, and for the installation the files left on the
# drives. The transcripts are compared after removing the "t" field of every
# line: the Linux clock is virtual, the Windows clock real. Nothing else is
# changed. "convert-5.0" seeds drive D of both sides with the same data of
# version 5.0 (quartol-mkdata of the Linux build) and compares the files
# left on the drives as "demo-install" does. "second-copy" starts a first
# copy that holds the mutexes (Linux: at its console; Windows: a scripted copy
# that waits) and compares the second copy's run. "backup-other-drive" puts
# an installation with data of version 5.12 on drive D, starts the program
# there with --backup C and compares the files on C and D.
# "restore-three-sets" puts two older sets (quartol-backup create, old file
# times) into C:\ZEROV-IZIRIDIV of both sides; the copy of set 0 is dated
# by each run, so its date-time texts (dd.mm.yyyy hh:mm:ss of a year from 2010
# on) become DATUM ZEIT before the transcripts are compared. "restore-no-set" and
# "restore-damaged-set" use a copy of the demo medium without set 0 or with
# a damaged first record in set 0. Every restore-* scenario compares the files on C and D.
# "unpack-disk-full" fails the creation of a program file with 112 (disk
# full, QUARTOL_FAULTS op=N:112; N is found for each program, the Windows
# one near the Linux one).
# "reinstall-file-in-use" puts an earlier installation on drive D and C of
# both sides (the Linux program's run of demo-install, its program files
# then marked as an earlier version) and installs again while
# \DIVEVAVOR\QUARTOL.EXE is held open: on Linux by QUARTOL_FAULTS
# D:inuse=, under Wine by a real program that opens it with no sharing
# (--holder). The unpacking must stop with step 6 and code 32, and every
# file on C and D but the log must be as the earlier installation left it.
# "restore-read-only" puts data of version 5.12 without STAMM.DAT on drive
# D, KASSE.DAT read-only (Linux: no write permission; Windows: the read-only
# attribute, set with attrib +r); the restore the installation offers
# (question 9911, yes) must fail before the data folder changes.
# Where a run leaves an installation log (\DIVEVAVOR\SETUP.LOG on drive D),
# the logs of both sides must hold the same lines, apart from the date and
# time, the system and the free space, and every message box of a side's
# transcript must stand in its log; the log is left out of the comparison of
# the files. "options-window" runs only SETUP.EXE: "/?" and an unknown option
# show the options window and end with exit codes 0 and 2, nothing else; so
# do the values of /BACKUP= that are no drive letter (empty, "1", "CD",
# "C:x", "C:\"), while "C", "c" and "C:" go on into the backup mode.
#
# Exit codes: 0 all scenarios alike, 1 a difference or a failed step,
# 2 bad arguments.
# shellcheck disable=SC1003  # Windows paths end in a backslash
set -eu

script_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/windows/wine-ui.sh
. "$script_dir/wine-ui.sh"

linux_build="$ui_repo/build"
exe="$ui_repo/build-win64/app/SETUP.exe"
holder=""
work=""
keep=0
names=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,67p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --linux-build | --exe | --holder | --work)
      [ $# -ge 2 ] || { echo "scenarios: $1 needs a value" >&2; exit 2; }
      case "$1" in
        --linux-build) linux_build=$2 ;;
        --exe) exe=$2 ;;
        --holder) holder=$2 ;;
        --work) work=$2 ;;
      esac
      shift 2
      ;;
    --keep)
      keep=1
      shift
      ;;
    -*)
      echo "scenarios: unknown option '$1' (try --help)" >&2
      exit 2
      ;;
    *)
      names="$names $1"
      shift
      ;;
  esac
done
[ -n "$names" ] ||
  names="invalid-letter too-little-space demo-install second-copy convert-5.0 backup-other-drive restore-three-sets restore-no-set restore-damaged-set restore-read-only unpack-disk-full reinstall-file-in-use options-window"
scenario_dir="$ui_repo/tests/windows/scenarios"
for n in $names; do
  [ -f "$scenario_dir/$n.script" ] || { echo "scenarios: no scenario $n" >&2; exit 2; }
done

linux_program="$linux_build/app/quartol-setup"
medium="$linux_build/demo-medium"
[ -x "$linux_program" ] || ui_die "no $linux_program (build the Linux program first)"
[ -f "$medium/q_uartD.000" ] || ui_die "no demo medium in $medium (target demo_medium)"
[ -f "$exe" ] || ui_die "no $exe (cmake --preset windows-x86_64 && cmake --build --preset windows-x86_64)"
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
[ -n "$holder" ] || holder="$(dirname "$(dirname "$exe")")/tests/platform_win/platform_file_holder.exe"
case " $names " in
  *" reinstall-file-in-use "*)
    [ -f "$holder" ] || ui_die "no $holder (target platform_file_holder of the Windows build)"
    ;;
esac
medium=$(cd "$medium" && pwd)

ui_check_tools xvfb
ui_prefix
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/quartol-scenarios.XXXXXX")
else
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
fi
exec 8>"$(dirname "$WINEPREFIX")/.wineprefix-ui-run.lock"
if command -v flock >/dev/null 2>&1; then flock 8; fi
cleanup() {
  ui_cleanup
  if [ -d "$work" ]; then
    for d in "$work"/*/win/c; do [ -d "$d" ] && ui_unmap_c "$d"; done
    if [ "$keep" = 0 ]; then rm -rf "$work"; fi
  fi
}
trap cleanup EXIT
ui_display

normalize() {
  if [ "$dates" = 1 ]; then
    sed -E -e 's/,"t":[0-9]+\}$/}/' \
      -e 's/[0-9]{2}\.[0-9]{2}\.(20[1-9][0-9]|2[1-9][0-9]{2}) [0-9]{2}:[0-9]{2}:[0-9]{2}/DATUM ZEIT/g' "$1"
  else
    sed -E 's/,"t":[0-9]+\}$/}/' "$1"
  fi
}

# The scenario's medium (drive R) and the drive it starts on: R (the medium)
# or D (the installation, for --backup).
scenario_medium=$medium
start_drive=R

# start_folder NAME SIDE: the host folder of the start drive.
start_folder() {
  if [ "$start_drive" = D ]; then echo "$work/$1/$2/d"; else echo "$scenario_medium"; fi
}

# run_linux NAME SCRIPT FAULTS [MUTEX-DIR [ARGUMENT...]]
run_linux() {
  base="$work/$1/lin"
  mkdir -p "$base/c" "$base/d"
  run_script=$2 run_faults=$3 run_mutex=${4:-$work/$1/mutex}
  shift 3
  [ $# -eq 0 ] || shift
  rc=0
  QUARTOL_DRIVES="C=$base/c;D=$base/d;R=$scenario_medium" QUARTOL_START_DIR="$start_drive:\\" \
    QUARTOL_MUTEX_DIR="$run_mutex" QUARTOL_FAULTS="$run_faults" \
    QUARTOL_SCRIPT="$run_script" QUARTOL_TRANSCRIPT="$base/transcript.jsonl" \
    timeout "$ui_timeout" "$linux_program" "$@" </dev/null >"$base/stdout" 2>"$base/stderr" || rc=$?
  echo "$rc" >"$base/rc"
}

# start_windows NAME SCRIPT FAULTS SIDE [ARGUMENT...]: starts SETUP.EXE in
# the background (its pid in win_pid); the drives must be mapped already.
start_windows() {
  base="$work/$1/$4"
  mkdir -p "$base"
  from=$(start_folder "$1" win)
  run_script=$2 run_faults=$3
  shift 4
  (
    cd "$from"
    QUARTOL_FAULTS="$run_faults" QUARTOL_SCRIPT=$(ui_winpath "$run_script") \
      QUARTOL_TRANSCRIPT=$(ui_winpath "$base/transcript.jsonl") \
      exec timeout "$ui_timeout" "$ui_wine" "$exe" "$@" >"$base/stdout" 2>"$base/stderr"
  ) &
  win_pid=$!
}

map_windows() {
  mkdir -p "$work/$1/win/c" "$work/$1/win/d"
  ui_map_drives "C=$work/$1/win/c;D=$work/$1/win/d;R=$scenario_medium"
}

finish_windows() {
  rc=0
  wait "$win_pid" || rc=$?
  echo "$rc" >"$work/$1/$2/rc"
}

# normalize_log FILE: the log's lines without date and time, byte order
# mark and carriage returns, and with the host's words and numbers
# (system, free space) taken out.
normalize_log() {
  sed -E -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' -e 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  //' \
    -e 's/^(Start: QUARTOL-Setup [0-9.]+), .*/\1, SYSTEM/' \
    -e 's/^(Freier Speicher auf Laufwerk .): [0-9]+ Bytes$/\1: FREI Bytes/' "$1"
}

# log_has_messages SIDE: every message box of the side's transcript stands
# in its log, as "Meldung Meldungsfenster: "TEXT" -> OK".
log_has_messages() {
  log="$work/$name/$1/log.txt"
  sed -n 's/^{"ev":"message","form":"MessageBox","caption":"[^"]*","text":"\(.*\)","t":[0-9]*}$/\1/p' \
    "$work/$name/$1/transcript.jsonl" | sed 's/\\\\/\\/g' | while IFS= read -r text; do
    grep -qF "Meldung Meldungsfenster: \"$text\" -> OK" "$log" ||
      echo "the message box \"$text\" is not in the log"
  done
}

failed=0
differs() {
  echo "scenarios: $1: $2" >&2
  failed=1
}

compare() {
  name=$1
  lin="$work/$name/lin"
  win="$work/$name/win"
  [ -f "$win/transcript.jsonl" ] || { differs "$name" "no Windows transcript"; return; }
  if [ "$(cat "$lin/rc")" != "$(cat "$win/rc")" ]; then
    differs "$name" "exit code $(cat "$lin/rc") on Linux, $(cat "$win/rc") under Wine"
  fi
  normalize "$lin/transcript.jsonl" >"$lin/normalized.jsonl"
  normalize "$win/transcript.jsonl" >"$win/normalized.jsonl"
  if ! diff -u "$lin/normalized.jsonl" "$win/normalized.jsonl" >"$work/$name/transcript.diff"; then
    differs "$name" "the transcripts differ:"
    cut -c1-300 "$work/$name/transcript.diff" >&2
  fi
}

for name in $names; do
  script="$scenario_dir/$name.script"
  faults=""
  scenario_medium=$medium
  start_drive=R
  dates=0
  [ "$name" = too-little-space ] && faults="D:free=14999999"
  case "$name" in
    options-window)
      # Only SETUP.EXE has the options window: /? ends with 0, an option it
      # does not know with 2, and neither does anything else. /BACKUP= takes
      # a drive letter alone or with its colon; any other value is an
      # option not understood. An accepted value goes on into the backup
      # mode (which the script, expecting the options window, then stops).
      map_windows "$name"
      i=0
      for option in "/?" "/UNBEKANNT" "/BACKUP=" "/BACKUP=1" "/BACKUP=CD" "/BACKUP=C:x" \
        "/BACKUP=C:\\" "/BACKUP=C" "/BACKUP=c" "/BACKUP=C:"; do
        i=$((i + 1))
        side=win-option$i
        start_windows "$name" "$script" "" "$side" "$option"
        finish_windows "$name" "$side"
        rc=$(cat "$work/$name/$side/rc")
        case "$option" in
          "/BACKUP=C" | "/BACKUP=c" | "/BACKUP=C:")
            [ "$rc" != 2 ] || differs "$name" "SETUP.EXE $option was refused (exit code 2)"
            if grep -q '"text":"Aufruf: SETUP.EXE' "$work/$name/$side/transcript.jsonl"; then
              differs "$name" "SETUP.EXE $option showed the options window"
            fi
            continue
            ;;
        esac
        want=0
        [ "$option" = "/?" ] || want=2
        [ "$rc" = "$want" ] || differs "$name" "SETUP.EXE $option ended with $rc, not $want"
        grep -q '"text":"Aufruf: SETUP.EXE' "$work/$name/$side/transcript.jsonl" ||
          differs "$name" "SETUP.EXE $option showed no options window"
        if grep -q '"form":"Tsetupfrm"' "$work/$name/$side/transcript.jsonl"; then
          differs "$name" "SETUP.EXE $option went on after the options window"
        fi
        [ -z "$(ls -A "$work/$name/win/d")" ] || differs "$name" "SETUP.EXE $option wrote to drive D"
      done
      echo "scenario $name: /?, unknown options and the values of /BACKUP= as the options say"
      continue
      ;;
    unpack-disk-full)
      # The operation whose failure is the creation of a program file: the
      # first that shows step 6 with 112 on Linux.
      n=1
      while :; do
        rm -rf "$work/$name/lin"
        run_linux "$name" "$script" "op=$n:112"
        if [ "$(cat "$work/$name/lin/rc")" = 0 ] &&
          grep -q 'Fehler :6/112' "$work/$name/lin/transcript.jsonl"; then
          break
        fi
        n=$((n + 1))
        [ $n -le 400 ] || { differs "$name" "no operation gives step 6 with 112"; continue 2; }
      done
      # The Windows program counts the file operations of its start a little
      # differently (the system's drives): the nearest N that gives the same
      # failure there.
      for d in 0 -1 1 -2 2 -3 3 -4 4 -5 5 -6 6 -7 7 -8 8 -9 9 -10 10 -11 11 -12 12; do
        m=$((n + d))
        [ "$m" -ge 1 ] || continue
        if [ -d "$work/$name/win/c" ]; then ui_unmap_c "$work/$name/win/c"; fi
        rm -rf "$work/$name/win"
        map_windows "$name"
        start_windows "$name" "$script" "op=$m:112" win
        finish_windows "$name" win
        if [ "$(cat "$work/$name/win/rc")" = 0 ] &&
          grep -q 'Fehler :6/112' "$work/$name/win/transcript.jsonl"; then
          break
        fi
      done
      ;;
    second-copy)
      # Linux: a first copy waits at its console while the second starts.
      mkdir -p "$work/$name/first-lin/c" "$work/$name/first-lin/d" "$work/$name/mutex"
      first=$work/$name/first-lin
      mkfifo "$first/console"
      QUARTOL_DRIVES="C=$first/c;D=$first/d;R=$medium" QUARTOL_START_DIR='R:\' \
        QUARTOL_MUTEX_DIR="$work/$name/mutex" QUARTOL_TRANSCRIPT="$first/transcript.jsonl" \
        timeout 60 "$linux_program" --console <"$first/console" >/dev/null 2>&1 &
      first_pid=$!
      # The person at its console: nobody types, until the end of the input.
      exec 7>"$first/console"
      i=0
      while ! grep -q '"ev":"show"' "$first/transcript.jsonl" 2>/dev/null && [ $i -lt 100 ]; do
        sleep 0.1
        i=$((i + 1))
      done
      run_linux "$name" "$script" "" "$work/$name/mutex"
      exec 7>&-
      wait "$first_pid" 2>/dev/null || true
      # Windows: a scripted first copy that waits, in the same Wine session.
      map_windows "$name"
      start_windows "$name" "$scenario_dir/first-copy.script" "" first-win
      first_pid=$win_pid
      i=0
      while ! grep -q '"ev":"show"' "$work/$name/first-win/transcript.jsonl" 2>/dev/null &&
        [ $i -lt 300 ]; do
        sleep 0.1
        i=$((i + 1))
      done
      start_windows "$name" "$script" "" win
      finish_windows "$name" win
      win_pid=$first_pid
      finish_windows "$name" first-win
      [ "$(cat "$work/$name/first-win/rc")" = 0 ] ||
        differs "$name" "the first copy under Wine ended with $(cat "$work/$name/first-win/rc")"
      ;;
    convert-*)
      for side in lin win; do
        "$linux_build/tools/quartol-mkdata" --out "$work/$name/$side/d/DIVEVAVOR/ZELM" \
          --version "${name#convert-}" --accounts 30 --bookings 400 --page-fill 3 ||
          ui_die "quartol-mkdata failed"
      done
      run_linux "$name" "$script" "$faults"
      map_windows "$name"
      start_windows "$name" "$script" "$faults" win
      finish_windows "$name" win
      ;;
    backup-other-drive)
      for side in lin win; do
        "$linux_build/tools/quartol-mkdata" --out "$work/$name/$side/d/DIVEVAVOR/ZELM" \
          --version 5.12 --accounts 30 --bookings 400 --page-fill 3 ||
          ui_die "quartol-mkdata failed"
        # quartol-mkdata writes no PP.DAT, EIN.DAT, AUS.DAT: empty ones, as a
        # club without them has.
        for f in PP.DAT EIN.DAT AUS.DAT; do : >"$work/$name/$side/d/DIVEVAVOR/ZELM/$f"; done
        mkdir -p "$work/$name/$side/d/DIVEVAVOR/TDB" "$work/$name/$side/c"
        cp "$linux_build/catalog/text.txt" "$work/$name/$side/d/DIVEVAVOR/TDB/text.txt"
      done
      start_drive=D
      run_linux "$name" "$script" "$faults" "" --backup C
      map_windows "$name"
      start_windows "$name" "$script" "$faults" win --backup C
      finish_windows "$name" win
      ;;
    restore-three-sets)
      # Sets 3 and 7 of two data folders, dated 2001 and 2002: older than
      # the copy of set 0 that the installation makes.
      sets="$work/$name/sets"
      for n in 3 7; do
        "$linux_build/tools/quartol-mkdata" --out "$work/$name/data$n" --version 5.12 \
          --seed "$n" --accounts 20 --bookings 100 ||
          ui_die "quartol-mkdata failed"
        for f in PP.DAT EIN.DAT AUS.DAT; do : >"$work/$name/data$n/$f"; done
        "$linux_build/tools/quartol-backup" create "$work/$name/data$n" "$sets" --number "$n" \
          >/dev/null 2>&1 || ui_die "quartol-backup create failed"
      done
      touch -d "2001-03-04 05:06:07" "$sets/URT00003.001" "$sets/URT00003.W01"
      touch -d "2002-03-04 05:06:07" "$sets/URT00007.001" "$sets/URT00007.W01"
      for side in lin win; do
        mkdir -p "$work/$name/$side/c"
        cp -p -r "$sets" "$work/$name/$side/c/ZEROV-IZIRIDIV"
      done
      dates=1
      run_linux "$name" "$script" "$faults"
      map_windows "$name"
      start_windows "$name" "$script" "$faults" win
      finish_windows "$name" win
      ;;
    reinstall-file-in-use)
      # The earlier installation: the Linux program's run of demo-install,
      # its program files (but the catalog, which the start-up check reads)
      # then marked as an earlier version, so that a file replaced shows.
      seed="$work/$name/seed"
      mkdir -p "$seed/c" "$seed/d" "$work/$name/seed-mutex"
      rc=0
      QUARTOL_DRIVES="C=$seed/c;D=$seed/d;R=$medium" QUARTOL_START_DIR='R:\' \
        QUARTOL_MUTEX_DIR="$work/$name/seed-mutex" QUARTOL_SCRIPT="$scenario_dir/demo-install.script" \
        QUARTOL_TRANSCRIPT="$seed/transcript.jsonl" \
        timeout "$ui_timeout" "$linux_program" </dev/null >/dev/null 2>&1 || rc=$?
      [ "$rc" = 0 ] || ui_die "the earlier installation (demo-install) ended with $rc"
      for f in QUARTOL.EXE RAREZO.EXE VAZIDUVE.EXE LIESMICH.TXT BILDER/TITEL.JPG; do
        printf 'earlier version\n' >>"$seed/d/DIVEVAVOR/$f"
      done
      for side in lin win; do
        mkdir -p "$work/$name/$side"
        cp -p -r "$seed/c" "$seed/d" "$work/$name/$side/"
      done
      run_linux "$name" "$script" 'D:inuse=\DIVEVAVOR\QUARTOL.EXE'
      # Windows: a program that holds the file open with no sharing, in the
      # same Wine session, until its input ends.
      map_windows "$name"
      held="$work/$name/holder"
      mkdir -p "$held"
      mkfifo "$held/input"
      timeout "$ui_timeout" "$ui_wine" "$holder" 'D:\DIVEVAVOR\QUARTOL.EXE' \
        <"$held/input" >"$held/stdout" 2>"$held/stderr" &
      holder_pid=$!
      exec 6>"$held/input"
      i=0
      while ! grep -q '^ready' "$held/stdout" 2>/dev/null && [ $i -lt 300 ]; do
        sleep 0.1
        i=$((i + 1))
      done
      if grep -q '^ready 0' "$held/stdout"; then
        start_windows "$name" "$script" "" win
        finish_windows "$name" win
      else
        differs "$name" "the holder did not open the file: $(cat "$held/stdout" "$held/stderr")"
      fi
      exec 6>&-
      wait "$holder_pid" 2>/dev/null || true
      # Every file but the log as the earlier installation left it.
      ui_unmap_c "$work/$name/win/c"
      for side in lin win; do
        for drive in c d; do
          diff -r -x SETUP.LOG "$seed/$drive" "$work/$name/$side/$drive" >"$work/$name/$side/changed-$drive.diff" ||
            differs "$name" "$side: drive $drive is not as the earlier installation left it: $(head -5 "$work/$name/$side/changed-$drive.diff")"
        done
      done
      ;;
    restore-read-only)
      # Data of version 5.12 without the master file, KASSE.DAT read-only
      # as each system marks it.
      for side in lin win; do
        data="$work/$name/$side/d/DIVEVAVOR/ZELM"
        "$linux_build/tools/quartol-mkdata" --out "$data" --version 5.12 \
          --accounts 30 --bookings 400 --page-fill 3 || ui_die "quartol-mkdata failed"
        rm "$data/stamm.dat"
        mkdir -p "$work/$name/$side/c"
      done
      chmod a-w "$work/$name/lin/d/DIVEVAVOR/ZELM/kasse.dat"
      run_linux "$name" "$script" "$faults"
      map_windows "$name"
      timeout "$ui_timeout" "$ui_wine" attrib +r 'D:\DIVEVAVOR\ZELM\KASSE.DAT' \
        >"$work/$name/attrib.out" 2>&1 || differs "$name" "attrib +r failed: $(cat "$work/$name/attrib.out")"
      cp -p -r "$work/$name/win/d/DIVEVAVOR/ZELM" "$work/$name/data-before"
      start_windows "$name" "$script" "$faults" win
      finish_windows "$name" win
      # The data folder of each side as it was.
      for side in lin win; do
        diff -r "$work/$name/data-before" "$work/$name/$side/d/DIVEVAVOR/ZELM" >"$work/$name/$side/changed.diff" ||
          differs "$name" "$side: the data folder changed: $(head -5 "$work/$name/$side/changed.diff")"
      done
      ;;
    restore-no-set | restore-damaged-set)
      scenario_medium="$work/$name/medium"
      mkdir -p "$work/$name"
      cp -r "$medium" "$scenario_medium"
      if [ "$name" = restore-no-set ]; then
        rm "$scenario_medium/URT00000.001" "$scenario_medium/URT00000.W01"
      else
        # The first record of set 0 claims far more than its size.
        printf '\177' | dd of="$scenario_medium/URT00000.001" bs=1 seek=2 conv=notrunc 2>/dev/null
      fi
      run_linux "$name" "$script" "$faults"
      map_windows "$name"
      start_windows "$name" "$script" "$faults" win
      finish_windows "$name" win
      ;;
    *)
      run_linux "$name" "$script" "$faults"
      map_windows "$name"
      start_windows "$name" "$script" "$faults" win
      finish_windows "$name" win
      ;;
  esac
  compare "$name"
  case "$name" in
    demo-install | convert-* | backup-other-drive | restore-* | unpack-disk-full | reinstall-*) compare_files=1 ;;
    *) compare_files=0 ;;
  esac
  # The installation logs on drive D.
  if [ -f "$work/$name/lin/d/DIVEVAVOR/SETUP.LOG" ] || [ -f "$work/$name/win/d/DIVEVAVOR/SETUP.LOG" ]; then
    for side in lin win; do
      if [ -f "$work/$name/$side/d/DIVEVAVOR/SETUP.LOG" ]; then
        normalize_log "$work/$name/$side/d/DIVEVAVOR/SETUP.LOG" >"$work/$name/$side/log.txt"
      else
        differs "$name" "no installation log on drive D ($side)"
        : >"$work/$name/$side/log.txt"
      fi
      missing=$(log_has_messages "$side")
      [ -z "$missing" ] || differs "$name" "$side: $missing"
    done
    if ! diff -u "$work/$name/lin/log.txt" "$work/$name/win/log.txt" >"$work/$name/log.diff"; then
      differs "$name" "the installation logs differ:"
      cut -c1-300 "$work/$name/log.diff" >&2
    fi
  fi
  if [ "$compare_files" = 1 ]; then
    ui_unmap_c "$work/$name/win/c"
    for drive in c d; do
      if ! diff -r -x SETUP.LOG "$work/$name/lin/$drive" "$work/$name/win/$drive" >"$work/$name/files-$drive.diff"
      then
        differs "$name" "drive $drive holds other files:"
        head -20 "$work/$name/files-$drive.diff" >&2
      fi
    done
  fi
  if [ -f "$work/$name/win/rc" ]; then
    echo "scenario $name: exit code $(cat "$work/$name/win/rc"), $(wc -l <"$work/$name/win/transcript.jsonl" 2>/dev/null || echo 0) transcript lines"
  fi
done

if [ "$failed" != 0 ]; then
  [ "$keep" = 1 ] || echo "scenarios: run again with --keep to look at $work" >&2
  exit 1
fi
# shellcheck disable=SC2086  # one name a line
count=$(printf '%s\n' $names | wc -l)
echo "scenarios: $count alike on Linux and under Wine"
