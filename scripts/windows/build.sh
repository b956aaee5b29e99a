#!/bin/sh
# Cross-builds the program for Windows with MinGW-w64.
#
#   scripts/windows/build.sh ARCH [--build-dir DIR] [TARGET...]
#
#   ARCH         i686 (the release SETUP.EXE) or x86_64 (runs under wine64)
#   --build-dir  build folder; default <repo>/build-win32 or <repo>/build-win64
#   TARGET       targets to build; default all
#
# Builds libjpeg for ARCH first when it is missing (build-libjpeg.sh), then
# configures and builds with cmake/toolchain-mingw-ARCH.cmake. The tests that
# run on Windows are built by test-under-wine.sh.
# Exit codes: 0 built, 1 a step failed, 2 bad arguments.
set -eu

repo=$(cd "$(dirname "$0")/../.." && pwd)
arch=""
build=""
targets=""

while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --build-dir)
      [ $# -ge 2 ] || { echo "build.sh: --build-dir needs a folder" >&2; exit 2; }
      build=$2
      shift 2
      ;;
    -*)
      echo "build.sh: unknown option '$1' (try --help)" >&2
      exit 2
      ;;
    *)
      if [ -z "$arch" ]; then
        case "$1" in
          i686 | x86_64) arch=$1 ;;
          *)
            echo "build.sh: ARCH must be i686 or x86_64, not '$1'" >&2
            exit 2
            ;;
        esac
      else
        targets="$targets $1"
      fi
      shift
      ;;
  esac
done
[ -n "$arch" ] || { echo "build.sh: ARCH missing (i686 or x86_64)" >&2; exit 2; }

if [ -z "$build" ]; then
  if [ "$arch" = i686 ]; then build="$repo/build-win32"; else build="$repo/build-win64"; fi
fi
triplet="$arch-w64-mingw32"
prefix="${QUARTOL_JPEG_PREFIX:-$repo/build-windeps/$triplet}"

"$repo/scripts/windows/build-libjpeg.sh" "$arch" --prefix "$prefix"

generator=""
if command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi
if [ -f "$build/CMakeCache.txt" ]; then generator=""; fi
# shellcheck disable=SC2086  # generator is two words or nothing
cmake -S "$repo" -B "$build" $generator \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-$arch.cmake" \
  -DQUARTOL_JPEG_PREFIX="$prefix" \
  -DQUARTOL_BUILD_TESTS=OFF

if [ -n "$targets" ]; then
  for t in $targets; do
    cmake --build "$build" -j2 --target "$t"
  done
else
  cmake --build "$build" -j2
fi
