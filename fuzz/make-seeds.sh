#!/usr/bin/env bash
# Regenerates the seed corpora in fuzz/corpus/ from the project's own tools
# and fixtures (quartol-pack, quartol-catalog's output, quartol-backup,
# quartol-mkdata, the scenario scripts). Needs the Linux build (preset
# linux, folder build/ or $QUARTOL_BUILD) with its tools and catalog, and
# python3 for joining files into one input.
#
#   fuzz/make-seeds.sh
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
cd "$(dirname "$0")/.."
build=${QUARTOL_BUILD:-build}
tools=$build/tools
for t in quartol-pack quartol-backup quartol-mkdata; do
  [ -x "$tools/$t" ] || { echo "make-seeds.sh: $tools/$t missing; build first" >&2; exit 1; }
done
command -v python3 >/dev/null || { apt-get update && apt-get install -y python3; }
catalog=$build/catalog/text.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"/{package,catalog,backup_set,journal,viewer,script,drives,faults}

# join OUT FILE...: each file but the last preceded by its 4-byte
# little-endian length, the last as it is (the layout the targets split).
join() {
  python3 - "$@" <<'PY'
import struct, sys
out, files = sys.argv[1], sys.argv[2:]
data = b""
for i, name in enumerate(files):
    b = open(name, "rb").read()
    data += (b if i == len(files) - 1 else struct.pack("<I", len(b)) + b)
open(out, "wb").write(data)
PY
}

# ---- program package ----
printf 'program file\r\n' >"$work/prog.exe"
head -c 600 /dev/zero | tr '\0' 'x' >"$work/logo.txt"
mkdir -p "$work/pk1" "$work/pk2"
"$tools/quartol-pack" build --out "$work/pk1" --catalog "$catalog" \
  "$work/prog.exe=\\DIVEVAVOR\\QUARTOL.EXE" "$work/logo.txt=\\DIVEVAVOR\\BILDER\\logo.txt" >/dev/null
join "$corpus/package/catalog-and-two-files" "$work/pk1/q_uartD.000" "$work/pk1/q_uartD.dat"
"$tools/quartol-pack" build --out "$work/pk2" "$work/prog.exe=\\DIVEVAVOR\\QUARTOL.EXE" >/dev/null
join "$corpus/package/one-file-no-catalog" "$work/pk2/q_uartD.000" "$work/pk2/q_uartD.dat"

# ---- text catalog ----
cp "$catalog" "$corpus/catalog/german"
head -c $((94 * 12)) "$catalog" >"$corpus/catalog/first-twelve-records"

# ---- backup set ----
"$tools/quartol-backup" sample "$work/sample" --year 2004 >/dev/null
"$tools/quartol-backup" create "$work/sample" "$work/sets" --number 0 >/dev/null
join "$corpus/backup_set/sample" "$work/sets/URT00000.W01" "$work/sets/URT00000.001"
: >"$work/empty"
join "$corpus/backup_set/header-without-archive" "$work/sets/URT00000.W01" "$work/empty"

# ---- journal and indexes ----
journal_seed() {
  local name=$1
  shift
  "$tools/quartol-mkdata" --out "$work/$name" "$@" >/dev/null
  local d=$work/$name
  join "$corpus/journal/$name" "$d/zelmdb.dat" "$d/zelmdb.ix1" "$d/zelmdb.ix2" "$d/zelmdb.ix3"
}
journal_seed deep-trees --accounts 6 --bookings 12 --page-fill 2 --seed 3
journal_seed full-pages --accounts 6 --bookings 20 --page-fill 20 --seed 4
journal_seed no-bookings --accounts 6 --bookings 0

# ---- table viewer: settings byte, descriptor, row file ----
python3 - "$corpus/viewer" <<'PY'
import struct, sys
def short(text, room):
    b = text.encode("cp1252")[:room]
    return bytes([len(b)]) + b + b"\0" * (room - len(b))
def descriptor(rows, line, ends, title):
    d = short("C:\\DIVEVAVOR\\bbb1", 40)
    d += struct.pack("<HHH", rows, 1, 1)
    ends = ends + [0] * (22 - len(ends))
    d += bytes(ends)
    count = ends.index(0) + 1 if 0 in ends else 22
    widths, prev = [], 0
    for k in range(count):
        end = line + 1 if k == count - 1 and ends[k] == 0 else ends[k]
        widths.append(max(0, end - prev - 1)); prev = end
    d += bytes(widths + [0] * (22 - len(widths)))
    d += bytes([count, line, 0]) + short(title, 164)
    assert len(d) == 259
    return d
def row(text, fg="1", bg="4", italic=0, strike=0, value=0):
    r = short(fg, 1) + short(bg, 1) + bytes([strike, italic]) + struct.pack("<ih", value, 0)
    r += short(text, 164)
    assert len(r) == 177
    return r
sep = "\xb3"
def line(*cols, widths=(6, 22, 10)):
    return sep.join(c.ljust(w) for c, w in zip(cols, widths))
title = line("Nr.", "Datum", "Dateien")
rows = [row(line(str(n), "05.03.2004 14:22:0%d" % (n % 10), "11"), value=n,
            fg="1" if n % 3 else "2", italic=n % 4 == 0) for n in range(1, 41)]
ends = [7, 30]
out = sys.argv[1]
open(out + "/forty-sets-select", "wb").write(bytes([1]) + descriptor(40, 42, ends, title) + b"".join(rows))
open(out + "/three-rows-display", "wb").write(bytes([6]) + descriptor(3, 42, ends, title) + b"".join(rows[:3]))
open(out + "/rows-beyond-the-file", "wb").write(bytes([0]) + descriptor(9, 42, ends, title) + b"".join(rows[:2]))
PY

# ---- script files ----
for s in demo-install invalid-letter restore-three-sets too-little-space; do
  cp "tests/windows/scenarios/$s.script" "$corpus/script/$s"
done

# ---- QUARTOL_DRIVES ("%S": the sandbox's folder of drive folders) ----
printf 'C=%%S/c' >"$corpus/drives/one-drive"
printf ' c = %%S/c ;;D=%%S/c/DIVEVAVOR; R=%%S/c/DIVEVAVOR/ZELM;' >"$corpus/drives/three-drives"
printf 'C=%%S/c;c=%%S/c' >"$corpus/drives/letter-twice"
printf 'Q=/no/such/folder;7=x' >"$corpus/drives/malformed"

# ---- QUARTOL_FAULTS ----
printf 'C:free=14999999' >"$corpus/faults/too-little-space"
printf 'C:fullafter=30000; R:readerror=\\q_uartD.dat' >"$corpus/faults/full-and-read-error"
printf 'op=12:5' >"$corpus/faults/nth-operation"
printf 'C:writeprotect;C:inuse=\\DIVEVAVOR\\TDB\\text.txt;R:notready' >"$corpus/faults/several"

ls -l "$corpus"/*
