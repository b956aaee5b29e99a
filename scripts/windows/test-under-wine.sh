#!/bin/sh
# Builds the Windows tests for x86_64 and runs them under wine64, headless.
#
#   scripts/windows/test-under-wine.sh [--build-dir DIR] [CTEST-ARGS...]
#
#   --build-dir  build folder; default <repo>/build-win64-tests
#   CTEST-ARGS   passed to ctest (e.g. -R conformance, -V)
#
# The tests are the platform conformance tests (tests/platform, with the
# Windows sandbox), the Win32 backend's own (tests/platform_win) and the
# forms with the Win32 toolkit backend (tests/windows: they need an X server,
# so run this under xvfb-run; without one they are skipped); the project is
# cmake/windows-tests. The wine prefix is QUARTOL_WINEPREFIX
# (default <repo>/build-win/wineprefix), made on first use by wine-run.sh.
# Needs: g++-mingw-w64-x86-64-posix, wine64, googletest (apt-get install).
# Exit codes: 0 all tests passed, 1 a build step or a test failed, 2 bad
# arguments.
set -eu

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build-win64-tests"

while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --build-dir)
      [ $# -ge 2 ] || { echo "test-under-wine: --build-dir needs a folder" >&2; exit 2; }
      build=$2
      shift 2
      ;;
    *) break ;;
  esac
done

missing=""
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing="$missing g++-mingw-w64-x86-64-posix"
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || missing="$missing wine64"
[ -f /usr/src/googletest/CMakeLists.txt ] || missing="$missing googletest"
if [ -n "$missing" ]; then
  echo "test-under-wine: missing packages:$missing (apt-get install$missing)" >&2
  exit 1
fi

generator=""
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then
  generator="-G Ninja"
fi
# shellcheck disable=SC2086  # generator is two words or nothing
cmake -S "$repo/cmake/windows-tests" -B "$build" $generator \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-x86_64.cmake"
cmake --build "$build" -j2

ctest --test-dir "$build" --output-on-failure "$@"
