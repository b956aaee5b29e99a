#!/usr/bin/env bash
# Benchmarks of the setup program, measured side by side in one run: each
# pair is run in turn RUNS times (file cache warm), and the medians and their
# ratio are printed, then a table of the ratios and the peak memory at each
# size. Release binaries (preset release, build-release/); the inputs are made
# with the project's own tools.
#
#   scripts/bench.sh [--quick] [--runs N] [--bookings N] [--accounts N]
#                    [--no-windows] [--only NAMES] [--build DIR]
#                    [--tar-without-sync]
#
#   install   installing a package of 32 MB, 300 MB and 1 GB (30 entries:
#             the catalog, one large program, four libraries, 24 small
#             files) onto an empty drive (quartol-setup, scripted), vs cp -r
#             of every file the installation writes (program files,
#             documents, the medium's set copied to C, the data restored from
#             set 0) followed by sync of them, as the installation writes each
#             file through to the disk (goal 1.2)
#   backup    a backup of a data folder with a journal of 20,000, 200,000 and
#             600,000 bookings (quartol-setup --backup) vs tar -cf of the
#             same files followed by sync of the archive, as the backup writes
#             its set through to the disk (goal 1.5); --tar-without-sync
#             measures tar -cf alone as well
#   restore   the restore of a set of those data files (made by quartol-backup
#             create; the backup window, restore_bench) vs tar -xf of the
#             same member files followed by sync of them (goal 1.5)
#   convert   a conversion of ACCOUNTS accounts x 20,000, 200,000 and 600,000
#             bookings of data version 5.0 vs reading the four journal files
#             once (cat; goal 2), both on a copy of the data made just before
#   start     CPU time of quartol-setup from its start to the first form
#             (the run ends there; goal 20 ms)
#   size      the stripped i686 SETUP.EXE of the preset windows-i686
#             (goal 1.5 MB; needs the MinGW-w64 compiler and the libjpeg of
#             scripts/windows/build-libjpeg.sh; left out with --no-windows)
#   The peak memory (max RSS) of install, backup, restore and convert is
#   shown at every size (goal 16 MB, flat), and beside the ratio of the
#   wall-clock times the ratio of the CPU times (user + system), which a
#   loaded machine moves less.
#
#   --quick       the smallest size only (32 MB, 20,000 bookings)
#   --runs N      runs of each side (default 5; the median is reported)
#   --bookings N  one data size of N bookings instead of the three
#   --only NAMES  comma-separated names of the list above (default: all)
#   --tar-without-sync  also measure the backup against tar -cf without sync
#   --build DIR   measure the programs of this Linux build folder instead of
#                 building the preset release (its targets are brought up to
#                 date; say in the figures which build was used)
#   Defaults: 500 accounts.
#
# The inputs (up to 4 GB for the 1 GB package) live in a folder under
# TMPDIR that is removed at the end.
#
# Exit codes: 0 measured (whether or not a goal is reached), 1 a step
# failed, 2 bad arguments.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
bookings=""
quick=0
accounts=500
windows=1
build=""
tar_without_sync=0
only="install,backup,restore,convert,start,size"
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,/^set -euo/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --runs | --bookings | --accounts | --only | --build)
      [ $# -ge 2 ] || { echo "bench: $1 needs a value" >&2; exit 2; }
      case "$1" in
        --runs) runs=$2 ;;
        --bookings) bookings=$2 ;;
        --accounts) accounts=$2 ;;
        --only) only=$2 ;;
        --build) build=$2 ;;
      esac
      shift 2
      ;;
    --no-windows) windows=0; shift ;;
    --tar-without-sync) tar_without_sync=1; shift ;;
    --quick) quick=1; shift ;;
    *) echo "bench: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
for n in "$runs" "${bookings:-0}" "$accounts"; do
  case "$n" in '' | *[!0-9]*) echo "bench: not a number: '$n'" >&2; exit 2 ;; esac
done
if [ -n "$bookings" ]; then
  booking_sizes=$bookings
elif [ "$quick" = 1 ]; then
  booking_sizes=20000
else
  booking_sizes="20000 200000 600000"
fi
package_sizes="32 300 1024"
[ "$quick" = 1 ] && package_sizes=32
wants() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
cd "$repo"
scripts/install-deps.sh
command -v bc >/dev/null || {
  echo "bench: installing bc" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq bc >/dev/null
}

if [ -z "$build" ]; then
  build="$repo/build-release"
  echo "==== building the release binaries ($build)"
  cmake --preset release >/dev/null
fi
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
cmake --build "$build" -j2 --target quartol-setup quartol-pack quartol-mkdata quartol-backup \
  demo_medium convert_bench bench_measure restore_bench
measure="$build/tests/bench/bench_measure"
setup="$build/app/quartol-setup"

work=$(mktemp -d "${TMPDIR:-/tmp}/quartol-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- measuring -------------------------------------------------------------

# median FILE COLUMN: the median of one column of "WALL CPU MAXRSS" lines.
median() {
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }
ms() { echo "scale=1; $1 * 1000 / 1" | bc -l; }
# One measured run: prepare (not timed), then bench_measure on the command.
once() {
  local out=$1 prep=$2
  shift 2
  eval "$prep"
  "$measure" "$@" >>"$out" || {
    echo "bench: a run failed; the end of its transcript:" >&2
    tail -3 "$QUARTOL_TRANSCRIPT" | cut -c1-300 >&2
    exit 1
  }
}
# pair NAME SIZE GOAL PREP_A A... :: PREP_B B...: RUNS runs of each, in
# turn, medians and ratio A / B; a row of the table at the end.
pair() {
  local name=$1 size=$2 goal=$3 prep_a=$4
  shift 4
  local a=() b=()
  while [ "$1" != "::" ]; do a+=("$1"); shift; done
  shift
  local prep_b=$1
  shift
  b=("$@")
  local tag="$name-$size"
  : >"$work/$tag.a"
  : >"$work/$tag.b"
  local i
  for ((i = 0; i < runs; i++)); do
    once "$work/$tag.a" "$prep_a" "${a[@]}"
    once "$work/$tag.b" "$prep_b" "${b[@]}"
  done
  local ta tb ca cb rss
  ta=$(median "$work/$tag.a" 1)
  tb=$(median "$work/$tag.b" 1)
  ca=$(median "$work/$tag.a" 2)
  cb=$(median "$work/$tag.b" 2)
  rss=$(median "$work/$tag.a" 3)
  printf '%-8s %-8s %9s ms  vs %9s ms   ratio %5s  (goal <= %s)  CPU ratio %5s  %6s KiB max RSS\n' \
    "$name" "$size" "$(ms "$ta")" "$(ms "$tb")" "$(ratio "$ta" "$tb")" "$goal" \
    "$(ratio "$ca" "$cb")" "$rss"
  echo "$name $size $(ms "$ta") $(ms "$tb") $(ratio "$ta" "$tb") $goal $(ratio "$ca" "$cb") $rss" \
    >>"$work/table"
}

# ---- inputs ------------------------------------------------------------------

echo "==== inputs in $work"
catalog="$build/catalog/text.txt"
medium="$work/medium"
# package MB: a medium whose package holds MB of program files besides the
# catalog (for 32 MB: one large program of 12 MB, four libraries of 3.5 MB,
# 24 small files of 250 kB; the same shares at every size), all in folders
# the installation creates, and the documents and set 0 of the demo medium.
package() {
  local mb=$1 prog="$work/prog" i
  rm -rf "$prog" "$medium" && mkdir -p "$prog/TDB" "$medium"
  head -c $((mb * 12000000 / 32)) /dev/urandom >"$prog/QUARTOL.EXE"
  for i in 1 2 3 4; do head -c $((mb * 3500000 / 32)) /dev/urandom >"$prog/LIB$i.DLL"; done
  for i in $(seq 1 24); do head -c $((mb * 250000 / 32)) /dev/urandom >"$prog/TDB/SEITE$i.HLP"; done
  "$build/tools/quartol-pack" build --out "$medium" --catalog "$catalog" --from-folder "$prog" \
    --prefix '\DIVEVAVOR' >/dev/null
  cp "$build"/demo-medium/*.pdf "$build"/demo-medium/URT00000.* "$medium/"
  echo "package: $("$build/tools/quartol-pack" list "$medium" | grep -c '\\DIVEVAVOR' || true)" \
    "entries, $(du -sm "$prog" | cut -f1) MB of program files"
  rm -rf "$prog"
}
: >"$work/table"

# Drive D, OK; then the two messages: the medium's set 0 read back into the
# empty drive, and the end of the installation.
cat >"$work/install.script" <<'EOF'
expect form Tsetupfrm
type Edit1 "D"
click k_ok
expect form Tinfofrm
press Enter
expect form Tinfofrm
press Enter
EOF
cat >"$work/start.script" <<'EOF'
expect form Tsetupfrm
press Escape
EOF
cat >"$work/backup.script" <<'EOF'
expect text "erfolgreich geschrieben"
press Enter
EOF
cat >"$work/restore.script" <<'EOF'
expect form Tinfofrm
press Enter
EOF
mkdir -p "$work/mutex"
export QUARTOL_MUTEX_DIR="$work/mutex" QUARTOL_TRANSCRIPT="$work/transcript.jsonl"
unset QUARTOL_FAULTS
drives() { export QUARTOL_DRIVES="C=$work/c;D=$work/d;E=$work/e;F=$work/f;G=$work/g;R=$medium"; }
drives
fresh_drives() { rm -rf "$work/c" "$work/d" && mkdir -p "$work/c" "$work/d" "$work/e" "$work/f" "$work/g"; }

echo
echo "==== results: product vs reference, medians of $runs runs each"

# ---- installation ------------------------------------------------------------------

install_once() {
  fresh_drives
  QUARTOL_SCRIPT="$work/install.script" QUARTOL_START_DIR='R:\' "$setup" || {
    echo "bench: the installation failed; transcript $QUARTOL_TRANSCRIPT" >&2
    tail -5 "$QUARTOL_TRANSCRIPT" >&2
    exit 1
  }
}
if wants install; then
  for mb in $package_sizes; do
    package "$mb"
    # What the installation writes: the files on C and D after a run. The
    # reference copies them and waits until they are on the disk.
    install_once
    rm -rf "$work/written" && mkdir "$work/written" && cp -r "$work/c" "$work/d" "$work/written/"
    echo "written by the installation: $(find "$work/written" -type f | wc -l) files," \
      "$(du -sm "$work/written" | cut -f1) MB"
    copy="cp -r \"$work/written/c\" \"$work/written/d\" \"$work/cp/\""
    copy="$copy && find \"$work/cp\" -type f -exec sync {} +"
    export QUARTOL_SCRIPT="$work/install.script" QUARTOL_START_DIR='R:\'
    pair install "${mb}MB" 1.2 fresh_drives --quiet -- "$setup" :: \
      'rm -rf "$work/cp" && mkdir "$work/cp"' -- sh -c "$copy"
    rm -rf "$work/written" "$work/cp" "$medium"
    fresh_drives
  done
fi

# ---- start -------------------------------------------------------------------------

if wants start; then
  [ -d "$medium" ] || package 32
  export QUARTOL_SCRIPT="$work/start.script" QUARTOL_START_DIR='R:\'
  : >"$work/start.a"
  for ((i = 0; i < runs * 2; i++)); do
    fresh_drives
    "$measure" --quiet -- "$setup" >>"$work/start.a" || true
  done
  printf '%-8s %9s ms CPU to the first form, ended there (goal <= 20 ms)\n' start \
    "$(ms "$(median "$work/start.a" 2)")"
fi

# ---- backup, restore, conversion ----------------------------------------------------

data="$work/d/DIVEVAVOR/ZELM"
# data_of BOOKINGS: the data folder of the installation on D with the files
# of ACCOUNTS accounts and BOOKINGS bookings (quartol-mkdata, data of the
# current version) in place of set 0's; the members the tool does not write
# stay as set 0 had them.
data_of() {
  rm -rf "$work/mkdata" "$data" && mkdir -p "$data"
  cp "$work/data-set0"/* "$data/"
  "$build/tools/quartol-mkdata" --out "$work/mkdata" --version 5.12 \
    --accounts "$accounts" --bookings "$1" >/dev/null
  for f in "$work/mkdata"/*; do
    cp "$f" "$data/$(basename "$f" | tr 'a-z' 'A-Z')"
  done
  rm -rf "$work/mkdata"
}
if wants backup || wants restore; then
  [ -d "$medium" ] || package 32
  install_once >/dev/null
  rm -rf "$work/data-set0" && cp -r "$data" "$work/data-set0"
  export QUARTOL_START_DIR='D:\'
fi
for n in $booking_sizes; do
  if wants backup; then
    data_of "$n"
    echo "data folder of $n bookings: $(du -sk "$data" | cut -f1) KiB, $(ls "$data" | wc -l) files"
    export QUARTOL_SCRIPT="$work/backup.script"
    pair backup "$n" 1.5 'rm -rf "$work/e/ZEROV-IZIRIDIV"' --quiet -- "$setup" --backup E :: \
      'rm -f "$work/data.tar"' -- sh -c "tar -cf \"$work/data.tar\" -C \"$data\" . && sync \"$work/data.tar\""
    if [ "$tar_without_sync" = 1 ]; then
      pair backup-nosync "$n" 1.5 'rm -rf "$work/e/ZEROV-IZIRIDIV"' --quiet -- "$setup" --backup E :: \
        'rm -f "$work/data.tar"' -- tar -cf "$work/data.tar" -C "$data" .
    fi
    rm -rf "$work/e/ZEROV-IZIRIDIV" "$work/data.tar"
  fi
  if wants restore; then
    # The set is the only one on drive F, so the restore window offers no
    # list. members: the files the set holds (all of the folder).
    data_of "$n"
    rm -rf "$work/f/ZEROV-IZIRIDIV"
    if ! "$build/tools/quartol-backup" create "$data" "$work/f/ZEROV-IZIRIDIV" \
      --number 1 >/dev/null 2>&1; then
      echo "set of $n bookings: written by quartol-setup --backup"
      QUARTOL_SCRIPT="$work/backup.script" "$setup" --backup F >/dev/null
    fi
    rm -rf "$work/data-before" && cp -r "$data" "$work/data-before"
    members=$(cd "$data" && ls)
    echo "set of $n bookings: $(du -sk "$work/f/ZEROV-IZIRIDIV" | cut -f1) KiB," \
      "$(echo $members | wc -w) members"
    # shellcheck disable=SC2086 # one word per member file
    tar -cf "$work/members.tar" -C "$data" $members
    # The reference writes the same files and waits until they are on the
    # disk, as the restore does before it puts its files in place.
    untar="tar -xf \"$work/members.tar\" -C \"$work/untar\" && cd \"$work/untar\""
    untar="$untar && sync $(echo $members)"
    export QUARTOL_SCRIPT="$work/restore.script"
    pair restore "$n" 1.5 'rm -f "$data"/*' --quiet -- "$build/tests/bench/restore_bench" F :: \
      'rm -rf "$work/untar" && mkdir "$work/untar"' -- sh -c "$untar"
    diff -r "$work/data-before" "$data" >/dev/null ||
      { echo "bench: the restored data differ from the data of the set" >&2; exit 1; }
    rm -rf "$work/untar" "$work/members.tar" "$work/data-before" "$work/f/ZEROV-IZIRIDIV"
  fi
  if wants convert; then
    old="$work/old/DIVEVAVOR/ZELM"
    rm -rf "$work/old"
    "$build/tools/quartol-mkdata" --out "$old" --version 5.0 --accounts "$accounts" \
      --bookings "$n" >/dev/null
    cat "$old"/zelmdb.* >/dev/null
    # Both sides read a copy made the same way just before: on this
    # kernel a file read soon after cp wrote it reads more slowly than one
    # written in large runs, as the generator writes (docs/performance.md).
    copy='rm -rf "$work/conv" && mkdir "$work/conv" && cp -r "$work/old/DIVEVAVOR" "$work/conv/"'
    conv="$work/conv/DIVEVAVOR/ZELM"
    pair convert "$n" 2 "$copy" \
      --out /dev/null -- "$build/tests/convert/convert_bench" "$work/conv" :: \
      "$copy" --out /dev/null -- cat "$conv/zelmdb.dat" "$conv/zelmdb.ix1" "$conv/zelmdb.ix2" "$conv/zelmdb.ix3"
    rm -rf "$work/old" "$work/conv"
  fi
done

# ---- size of SETUP.EXE ----------------------------------------------------------------

if wants size; then
  if [ "$windows" = 1 ] && command -v i686-w64-mingw32-g++-posix >/dev/null &&
    [ -d build-windeps/i686-w64-mingw32 ]; then
    cmake --preset windows-i686 >/dev/null
    cmake --build --preset windows-i686 -j2 --target SETUP >/dev/null
    i686-w64-mingw32-strip -o "$work/SETUP.EXE" build-win32/app/SETUP.exe
    size=$(wc -c <"$work/SETUP.EXE" | tr -d ' ')
    printf '%-9s %9s bytes stripped i686 SETUP.EXE = %s MB (goal <= 1.5 MB = 1572864 bytes)\n' \
      size "$size" "$(echo "scale=2; $size / 1048576" | bc -l)"
  else
    echo "size      left out (--no-windows, or no MinGW-w64 / build-windeps: see docs/windows.md)"
  fi
fi

# ---- table ----------------------------------------------------------------------------

if [ -s "$work/table" ]; then
  echo
  echo "==== ratios (product / reference) and peak memory at each size"
  printf '| %-8s | %-8s | %10s | %10s | %6s | %5s | %9s | %11s |\n' name size "product ms" \
    "ref. ms" ratio goal "CPU ratio" "max RSS KiB"
  printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ---------- ---------- ------------ ------------ -------- \
    ------- ----------- -------------
  while read -r name size ta tb r goal cr rss; do
    printf '| %-8s | %-8s | %10s | %10s | %6s | %5s | %9s | %11s |\n' "$name" "$size" "$ta" "$tb" \
      "$r" "$goal" "$cr" "$rss"
  done <"$work/table"
fi
