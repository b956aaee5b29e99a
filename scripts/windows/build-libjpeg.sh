#!/bin/sh
# Builds a static libjpeg for Windows (MinGW-w64) or for 32-bit x86 Linux
# from Debian's source package.
#
#   scripts/windows/build-libjpeg.sh ARCH [--prefix DIR] [--cache DIR]
#
#   ARCH      i686, x86_64 or all (Windows); i386-linux (gcc -m32)
#   --prefix  install prefix (one ARCH only); default CACHE/<triplet>
#   --cache   work folder for sources and builds; default <repo>/build-windeps
#
# The source comes from `apt-get source libjpeg-turbo`; when apt knows no
# deb-src entry yet, one is added for the suites of the existing deb entries
# (/etc/apt/sources.list.d/quartol-deb-src.sources) and apt-get update runs.
# The library is built without SIMD (no assembler needed) and without the
# shared library. An arch whose prefix already holds the library is skipped,
# so the script can run on every configure.
#
# Exit codes: 0 built or already there, 1 a step failed, 2 bad arguments.
set -eu

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
}

die() {
  echo "build-libjpeg: $*" >&2
  exit 1
}

repo=$(cd "$(dirname "$0")/../.." && pwd)
arch=""
prefix=""
cache="${QUARTOL_WINDEPS_DIR:-$repo/build-windeps}"

while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      usage
      exit 0
      ;;
    --prefix)
      [ $# -ge 2 ] || { echo "build-libjpeg: --prefix needs a folder" >&2; exit 2; }
      prefix=$2
      shift 2
      ;;
    --cache)
      [ $# -ge 2 ] || { echo "build-libjpeg: --cache needs a folder" >&2; exit 2; }
      cache=$2
      shift 2
      ;;
    i686 | x86_64 | all | i386-linux)
      [ -z "$arch" ] || { echo "build-libjpeg: more than one ARCH given" >&2; exit 2; }
      arch=$1
      shift
      ;;
    *)
      echo "build-libjpeg: unknown argument '$1' (try --help)" >&2
      exit 2
      ;;
  esac
done
[ -n "$arch" ] || { echo "build-libjpeg: ARCH missing (i686, x86_64 or all)" >&2; exit 2; }
if [ "$arch" = all ] && [ -n "$prefix" ]; then
  echo "build-libjpeg: --prefix needs a single ARCH" >&2
  exit 2
fi

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# as_root
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../lib.sh"

has_deb_src() {
  grep -rqsE '^[[:space:]]*deb-src[[:space:]]|^Types:.*deb-src' \
    /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}

add_deb_src() {
  src=/etc/apt/sources.list.d/debian.sources
  dst=/etc/apt/sources.list.d/quartol-deb-src.sources
  if [ -f "$src" ]; then
    # The same stanzas as the binary entries, for sources.
    sed -e 's/^Types:.*/Types: deb-src/' "$src" | as_root tee "$dst" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list |
      sed -e 's/^\([[:space:]]*\)deb\([[:space:]]\)/\1deb-src\2/' |
      as_root tee /etc/apt/sources.list.d/quartol-deb-src.list >/dev/null
  else
    die "no apt sources found to derive a deb-src entry from"
  fi
  as_root apt-get update
}

fetch_source() {
  srcroot="$cache/src"
  found=$(find "$srcroot" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*' 2>/dev/null |
    sort | tail -n 1)
  if [ -n "$found" ] && [ -f "$found/CMakeLists.txt" ]; then
    echo "$found"
    return
  fi
  command -v dpkg-source >/dev/null 2>&1 || as_root apt-get install -y dpkg-dev >&2
  has_deb_src || add_deb_src >&2
  mkdir -p "$srcroot"
  (cd "$srcroot" && apt-get source libjpeg-turbo >&2) || die "apt-get source libjpeg-turbo failed"
  found=$(find "$srcroot" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*' | sort | tail -n 1)
  if [ -z "$found" ] || [ ! -f "$found/CMakeLists.txt" ]; then
    die "no unpacked source in $srcroot"
  fi
  echo "$found"
}

build_one() {
  a=$1
  if [ "$a" = i386-linux ]; then triplet=i386-linux-gnu; else triplet="$a-w64-mingw32"; fi
  if [ "$a" = i686 ]; then proc=x86; else proc=AMD64; fi
  dest="${prefix:-$cache/$triplet}"
  if [ -f "$dest/lib/libjpeg.a" ] && [ -f "$dest/include/jpeglib.h" ]; then
    echo "build-libjpeg: $triplet already in $dest"
    return
  fi
  if [ "$a" = i386-linux ]; then
    # The same toolchain as the program's 32-bit Linux build.
    target="-DCMAKE_TOOLCHAIN_FILE=$repo/cmake/toolchain-linux-i386.cmake"
  else
    command -v "$triplet-gcc-posix" >/dev/null 2>&1 ||
      die "$triplet-gcc-posix not found (apt-get install g++-mingw-w64-${a%_64}-posix)"
    target="-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=$proc
      -DCMAKE_C_COMPILER=$triplet-gcc-posix -DCMAKE_RC_COMPILER=$triplet-windres
      -DCMAKE_FIND_ROOT_PATH=/usr/$triplet -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
      -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY"
  fi
  source_dir=$(fetch_source)
  build="$cache/build-$triplet"
  rm -rf "$build"
  generator=""
  if command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi
  # shellcheck disable=SC2086  # generator and target are words without blanks
  cmake -S "$source_dir" -B "$build" $generator -Wno-dev --no-warn-unused-cli $target \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$dest" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF ||
    die "configuring libjpeg for $triplet failed"
  cmake --build "$build" -j2 || die "building libjpeg for $triplet failed"
  cmake --install "$build" || die "installing libjpeg for $triplet failed"
  [ -f "$dest/lib/libjpeg.a" ] || die "no $dest/lib/libjpeg.a after installing"
  echo "build-libjpeg: $triplet installed in $dest"
}

# One run at a time per cache folder: the two arches share the source tree.
exec 9>"$cache/.build-libjpeg.lock"
if command -v flock >/dev/null 2>&1; then flock 9; fi

case "$arch" in
  all)
    build_one i686
    build_one x86_64
    ;;
  *) build_one "$arch" ;;
esac
