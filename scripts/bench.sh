#!/usr/bin/env bash
# Benchmarks of the setup program, measured side by side in one run: each
# pair is run in turn RUNS times (file cache warm), and the medians and their
# ratio are printed. Release binaries (preset release, build-release/); the
# inputs are made with the project's own tools.
#
#   scripts/bench.sh [--runs N] [--bookings N] [--accounts N] [--no-windows]
#                    [--only NAMES] [--build DIR]
#
#   install   installing a 32 MB package of 30 entries onto an empty drive
#             (quartol-setup, scripted) vs cp -r of the same files (goal 1.2)
#   backup    a backup of a data folder with a journal of BOOKINGS bookings
#             (quartol-setup --backup) vs tar -cf of the same files (goal 1.5)
#   restore   the restore of a set of those data files (made by quartol-backup
#             create; the backup window, restore_bench) vs tar -xf of the
#             same member files followed by sync of them (goal 1.5); and the
#             restore's peak memory (max RSS) with BOOKINGS and with
#             3 x BOOKINGS bookings (goal 16 MB, the same for both)
#   convert   a conversion of ACCOUNTS accounts x BOOKINGS bookings of data
#             version 5.0 vs reading the four journal files once (goal 3)
#   start     CPU time of quartol-setup from its start to the first form
#             (the run ends there; goal 20 ms); peak memory (max RSS) of a
#             whole installation (goal 16 MB)
#   size      the stripped i686 SETUP.EXE of the preset windows-i686
#             (goal 1.5 MB; needs the MinGW-w64 compiler and the libjpeg of
#             scripts/windows/build-libjpeg.sh; left out with --no-windows)
#
#   --runs N      runs of each side (default 5; the median is reported)
#   --only NAMES  comma-separated names of the list above (default: all)
#   --build DIR   measure the programs of this Linux build folder instead of
#                 building the preset release (its targets are brought up to
#                 date; say in the figures which build was used)
#   Defaults: 500 accounts, 200000 bookings.
#
# Exit codes: 0 measured (whether or not a goal is reached), 1 a step
# failed, 2 bad arguments.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
bookings=200000
accounts=500
windows=1
build=""
only="install,backup,restore,convert,start,size"
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,37p' "$0" | sed 's/^# \{0,1\}//'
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
    *) echo "bench: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
for n in "$runs" "$bookings" "$accounts"; do
  case "$n" in '' | *[!0-9]*) echo "bench: not a number: '$n'" >&2; exit 2 ;; esac
done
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
# pair NAME GOAL PREP_A A... -- PREP_B B...: RUNS runs of each, in turn,
# medians and ratio A / B.
pair() {
  local name=$1 goal=$2 prep_a=$3
  shift 3
  local a=() b=()
  while [ "$1" != "::" ]; do a+=("$1"); shift; done
  shift
  local prep_b=$1
  shift
  b=("$@")
  : >"$work/$name.a"
  : >"$work/$name.b"
  local i
  for ((i = 0; i < runs; i++)); do
    once "$work/$name.a" "$prep_a" "${a[@]}"
    once "$work/$name.b" "$prep_b" "${b[@]}"
  done
  local ta tb
  ta=$(median "$work/$name.a" 1)
  tb=$(median "$work/$name.b" 1)
  printf '%-9s %9s ms  vs %9s ms   ratio %5s  (goal <= %s)\n' "$name" "$(ms "$ta")" \
    "$(ms "$tb")" "$(ratio "$ta" "$tb")" "$goal"
}

# ---- inputs ------------------------------------------------------------------

echo "==== inputs in $work"
catalog="$build/catalog/text.txt"
medium="$work/medium"
prog="$work/prog"
mkdir -p "$prog/TDB" "$medium"
# 29 program files of 32 MB together besides the catalog: one large program,
# a few middle-sized libraries, many small files; all in folders the
# installation creates.
head -c 12000000 /dev/urandom >"$prog/QUARTOL.EXE"
for i in 1 2 3 4; do head -c 3500000 /dev/urandom >"$prog/LIB$i.DLL"; done
for i in $(seq 1 24); do head -c 250000 /dev/urandom >"$prog/TDB/SEITE$i.HLP"; done
"$build/tools/quartol-pack" build --out "$medium" --catalog "$catalog" --from-folder "$prog" \
  --prefix '\DIVEVAVOR' >/dev/null
cp "$build"/demo-medium/*.pdf "$build"/demo-medium/URT00000.* "$medium/"
entries=$("$build/tools/quartol-pack" list "$medium" | grep -c '\\DIVEVAVOR' || true)
echo "package: $entries entries, $(du -sm "$prog" | cut -f1) MB of program files"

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

if wants install || wants start || wants backup || wants restore; then
  export QUARTOL_SCRIPT="$work/install.script" QUARTOL_START_DIR='R:\'
  fresh_drives
  "$setup" || { echo "bench: the installation failed; transcript $QUARTOL_TRANSCRIPT" >&2
    tail -5 "$QUARTOL_TRANSCRIPT" >&2; trap - EXIT; exit 1; }
fi
if wants install; then
  pair install 1.2 fresh_drives --quiet -- "$setup" :: \
    'rm -rf "$work/cp"' -- cp -r "$prog" "$work/cp"
  rss=$(median "$work/install.a" 3)
fi

# ---- start and memory ---------------------------------------------------------------

if wants start; then
  export QUARTOL_SCRIPT="$work/start.script"
  : >"$work/start.a"
  for ((i = 0; i < runs * 2; i++)); do
    fresh_drives
    "$measure" --quiet -- "$setup" >>"$work/start.a" || true
  done
  printf '%-9s %9s ms CPU to the first form, ended there (goal <= 20 ms)\n' start \
    "$(ms "$(median "$work/start.a" 2)")"
  if [ -z "${rss:-}" ]; then
    export QUARTOL_SCRIPT="$work/install.script"
    fresh_drives
    rss=$("$measure" --quiet -- "$setup" | cut -d' ' -f3)
  fi
  printf '%-9s %9s KiB max RSS of a whole installation (goal <= 16384 KiB)\n' memory "$rss"
fi

# ---- backup and restore ----------------------------------------------------------------

if wants backup; then
  # The installation on D gets the club's data: a journal of BOOKINGS
  # bookings in data of the current version.
  fresh_drives
  export QUARTOL_SCRIPT="$work/install.script" QUARTOL_START_DIR='R:\'
  "$setup" >/dev/null
  # The generated files replace those restored from set 0 (same names in
  # capitals); the members the tool does not write stay as set 0 had them.
  data="$work/d/DIVEVAVOR/ZELM"
  "$build/tools/quartol-mkdata" --out "$work/mkdata" --version 5.12 \
    --accounts "$accounts" --bookings "$bookings" >/dev/null
  for f in "$work/mkdata"/*; do
    cp "$f" "$data/$(basename "$f" | tr 'a-z' 'A-Z')"
  done
  echo "data folder: $(du -sk "$data" | cut -f1) KiB, $(ls "$data" | wc -l) files"
  export QUARTOL_START_DIR='D:\'
  export QUARTOL_SCRIPT="$work/backup.script"
  backup_prep='rm -rf "$work/e/ZEROV-IZIRIDIV"'
  pair backup 1.5 "$backup_prep" --quiet -- "$setup" --backup E :: \
    'rm -f "$work/data.tar"' -- tar -cf "$work/data.tar" -C "$data" .
fi
if wants restore; then
  # The data folder of the installation on D with the generated files of
  # BOOKINGS bookings (or 3 x BOOKINGS) in place of set 0's; its set, made by
  # quartol-backup, is the only one on drive F (G), so the restore window
  # offers no list. members: the files the set holds (all of the folder).
  export QUARTOL_START_DIR='D:\' QUARTOL_SCRIPT="$work/restore.script"
  data="$work/d/DIVEVAVOR/ZELM"
  # The larger set is written by the program's own backup, as a club would
  # make it.
  set_of() { # BOOKINGS DRIVE: the data folder of that many bookings and its set
    rm -rf "$work/mkdata" "$data" && mkdir -p "$data"
    cp "$work/data-set0"/* "$data/"
    "$build/tools/quartol-mkdata" --out "$work/mkdata" --version 5.12 \
      --accounts "$accounts" --bookings "$1" >/dev/null
    for f in "$work/mkdata"/*; do
      cp "$f" "$data/$(basename "$f" | tr 'a-z' 'A-Z')"
    done
    rm -rf "$work/$2/ZEROV-IZIRIDIV"
    if ! "$build/tools/quartol-backup" create "$data" "$work/$2/ZEROV-IZIRIDIV" \
      --number 1 >/dev/null 2>&1; then
      echo "set of $1 bookings: written by quartol-setup --backup"
      QUARTOL_SCRIPT="$work/backup.script" "$setup" --backup "$(echo "$2" | tr a-z A-Z)" \
        >/dev/null
    fi
  }
  fresh_drives
  export QUARTOL_START_DIR='R:\' QUARTOL_SCRIPT="$work/install.script"
  "$setup" >/dev/null
  export QUARTOL_START_DIR='D:\' QUARTOL_SCRIPT="$work/restore.script"
  rm -rf "$work/data-set0" && cp -r "$data" "$work/data-set0"
  set_of $((bookings * 3)) g
  rm -rf "$work/data-large" && cp -r "$data" "$work/data-large"
  set_of "$bookings" f
  rm -rf "$work/data-before" && cp -r "$data" "$work/data-before"
  members=$(cd "$data" && ls)
  echo "restored set: $(du -sk "$work/f/ZEROV-IZIRIDIV" | cut -f1) KiB on F," \
    "$(du -sk "$work/g/ZEROV-IZIRIDIV" | cut -f1) KiB on G; $(echo $members | wc -w) members"
  # shellcheck disable=SC2086 # one word per member file
  tar -cf "$work/members.tar" -C "$data" $members
  # The reference writes the same files and waits until they are on the
  # disk, as the restore does before it puts its files in place.
  untar="tar -xf \"$work/members.tar\" -C \"$work/untar\" && cd \"$work/untar\""
  untar="$untar && sync $(echo $members)"
  pair restore 1.5 'rm -f "$data"/*' --quiet -- "$build/tests/bench/restore_bench" F :: \
    'rm -rf "$work/untar" && mkdir "$work/untar"' -- sh -c "$untar"
  diff -r "$work/data-before" "$data" >/dev/null ||
    { echo "bench: the restored data differ from the data of the set" >&2; exit 1; }
  rss_small=$(median "$work/restore.a" 3)
  : >"$work/restore-large.a"
  for ((i = 0; i < runs; i++)); do
    once "$work/restore-large.a" 'rm -f "$data"/*' --quiet -- "$build/tests/bench/restore_bench" G
  done
  diff -r "$work/data-large" "$data" >/dev/null ||
    { echo "bench: the restored data differ from the data of the large set" >&2; exit 1; }
  printf '%-9s %9s ms with %s bookings (set of %s KiB)\n' restore-3x \
    "$(ms "$(median "$work/restore-large.a" 1)")" $((bookings * 3)) \
    "$(du -sk "$work/g/ZEROV-IZIRIDIV" | cut -f1)"
  printf '%-9s %9s KiB max RSS of the restore with %s bookings, %s KiB with %s (goal <= 16384 KiB, flat)\n' \
    restore-rss "$rss_small" "$bookings" "$(median "$work/restore-large.a" 3)" $((bookings * 3))
fi

# ---- conversion ----------------------------------------------------------------

if wants convert; then
  old="$work/old/DIVEVAVOR/ZELM"
  "$build/tools/quartol-mkdata" --out "$old" --version 5.0 --accounts "$accounts" \
    --bookings "$bookings" >/dev/null
  cat "$old"/zelmdb.* >/dev/null
  pair convert 3 'rm -rf "$work/conv" && mkdir "$work/conv" && cp -r "$work/old/DIVEVAVOR" "$work/conv/"' \
    --out /dev/null -- "$build/tests/convert/convert_bench" "$work/conv" :: \
    : --out /dev/null -- cat "$old/zelmdb.dat" "$old/zelmdb.ix1" "$old/zelmdb.ix2" "$old/zelmdb.ix3"
fi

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
