#!/bin/sh
# Benchmark of the conversion: converts a generated data folder of ACCOUNTS
# accounts and BOOKINGS bookings (default 500 x 200000) and compares the time
# with reading the four journal files once (cat to /dev/null), measured side
# by side in this run. Prints both times and their ratio; the goal is a ratio
# of at most 3.
#
#   scripts/bench-convert.sh [--build DIR] [--accounts N] [--bookings N]
#                            [--runs N] [--per-account]
#
#   --build        the Linux build folder (default <repo>/build) with
#                  tools/quartol-mkdata and tests/convert/convert_bench
#   --per-account  also time the walk of the journal once per account (slow:
#                  its cost grows with accounts x bookings; use small sizes)
#
# Exit codes: 0 measured, 1 a step failed, 2 bad arguments.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build"
accounts=500
bookings=200000
runs=3
per_account=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --accounts) accounts=$2; shift 2 ;;
    --bookings) bookings=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --per-account) per_account=1; shift ;;
    -h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-convert: unknown argument $1" >&2; exit 2 ;;
  esac
done

mkdata="$build/tools/quartol-mkdata"
bench="$build/tests/convert/convert_bench"
for p in "$mkdata" "$bench"; do
  [ -x "$p" ] || { echo "bench-convert: no $p (build quartol-mkdata and convert_bench)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quartol-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
pristine="$work/pristine/DIVEVAVOR/ZELM"
"$mkdata" --out "$pristine" --version 5.0 --accounts "$accounts" --bookings "$bookings"
journal="$pristine/zelmdb.dat $pristine/zelmdb.ix1 $pristine/zelmdb.ix2 $pristine/zelmdb.ix3"

now() { date +%s.%N; }
# The best of the runs, in seconds.
best() { sort -g | head -1; }

time_cat() {
  i=0
  while [ $i -lt "$runs" ]; do
    t0=$(now)
    # shellcheck disable=SC2086  # four file names
    cat $journal >/dev/null
    t1=$(now)
    echo "$t1 - $t0" | bc -l
    i=$((i + 1))
  done | best
}

time_convert() {
  i=0
  while [ $i -lt "$runs" ]; do
    rm -rf "$work/run"
    mkdir -p "$work/run"
    cp -r "$work/pristine/DIVEVAVOR" "$work/run/"
    # shellcheck disable=SC2086  # the optional mode
    "$bench" "$work/run" $1
    i=$((i + 1))
  done | best
}

# Warm the file cache once, then measure both side by side.
# shellcheck disable=SC2086
cat $journal >/dev/null
cat_s=$(time_cat)
conv_s=$(time_convert "")
printf 'accounts %s, bookings %s, best of %s runs\n' "$accounts" "$bookings" "$runs"
printf 'reading the journal files (cat): %.4f s\n' "$cat_s"
printf 'conversion, one walk:            %.4f s\n' "$conv_s"
printf 'ratio conversion / cat:          %.2f (goal: at most 3)\n' "$(echo "$conv_s / $cat_s" | bc -l)"
if [ "$per_account" = 1 ]; then
  per_s=$(time_convert --per-account)
  printf 'conversion, walk per account:    %.4f s\n' "$per_s"
  printf 'ratio per account / cat:         %.2f\n' "$(echo "$per_s / $cat_s" | bc -l)"
fi
