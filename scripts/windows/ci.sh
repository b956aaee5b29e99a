#!/bin/sh
# Everything CI does for the Windows build, on Debian 12:
#
#   scripts/windows/ci.sh [--linux-build DIR] [--no-screenshots]
#
#   1. installs what is missing: the MinGW-w64 cross compilers (posix thread
#      model), wine64, Xvfb and xauth (xvfb-run needs it), GoogleTest's
#      sources (apt-get; no i386 packages);
#   2. builds the static libjpeg for both targets from Debian's sources
#      (build-libjpeg.sh, into build-windeps/), the prerequisite the Windows
#      presets name in CMAKE_PREFIX_PATH;
#   3. makes sure the Linux build has quartol-setup and the demo medium (the
#      scenario comparison runs against them);
#   4. configures and builds the preset windows-i686 (build-win32/: the
#      release SETUP.EXE), checks that SETUP.EXE needs no DLL beyond those
#      Windows ships, checks its resources (icon of 16, 32 and 48 pixels,
#      the manifest's execution level asInvoker, the version information;
#      wrestool of icoutils), prints its size and fails when the stripped
#      file is larger than QUARTOL_MAX_SETUP_BYTES (default below);
#   5. configures and builds the preset windows-x86_64 (build-win64/: the
#      twin, the Windows tests) and runs its tests with CTest under wine64 on
#      Xvfb: the platform conformance tests, the Win32 backend's tests, the
#      controls and forms with their real windows, and the installer's
#      scenario scripts compared with the Linux program (windows_scenarios);
#   6. takes the pictures of every window (screenshots.sh, into
#      build-win64/screenshots) twice in a row, on a Wine prefix made afresh
#      for the first run, and checks the prefix's fonts: the second run on a
#      prefix a first run has set up must work as well as the first.
#
#   --linux-build     the Linux build folder (quartol-setup, demo medium);
#                     default $QUARTOL_BUILD or <repo>/build. Built when missing.
#   --no-screenshots  leaves step 6 out (--screenshots, step 6 on, is the default)
#
# The windows are drawn with Wine's own fonts (fonts-wine: MS Sans Serif,
# Tahoma, Marlett) and Liberation Sans for Arial (fonts-liberation); both are
# installed with the rest (Wine only recommends them).
#
# Whatever is built already is reused, so a second run is quick. Every run
# of Wine has a time limit; a hung Wine fails the step instead of blocking.
# Exit codes: 0 all passed, 1 a step failed, 2 bad arguments.
set -eu

repo=$(cd "$(dirname "$0")/../.." && pwd)
linux_build="${QUARTOL_BUILD:-build}"
screenshots=1
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,38p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --linux-build)
      [ $# -ge 2 ] || { echo "ci: --linux-build needs a folder" >&2; exit 2; }
      linux_build=$2
      shift 2
      ;;
    --screenshots)
      screenshots=1
      shift
      ;;
    --no-screenshots)
      screenshots=0
      shift
      ;;
    *)
      echo "ci: unknown argument '$1' (try --help)" >&2
      exit 2
      ;;
  esac
done
cd "$repo"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
case "$linux_build" in /*) ;; *) linux_build="$repo/$linux_build" ;; esac

step() {
  echo
  echo "==== windows: $*"
}

step "packages"
packages="g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 xvfb xauth googletest cmake ninja-build dpkg-dev fonts-wine fonts-liberation fontconfig icoutils"
[ "$screenshots" = 0 ] || packages="$packages imagemagick"
# shellcheck disable=SC2086  # one word per package
install_missing --no-recommends $packages

# The size limit of the stripped 32-bit SETUP.EXE, set a little above what
# the size options reach (docs/windows.md).
max_setup_bytes=${QUARTOL_MAX_SETUP_BYTES:-1200000}
windeps="${QUARTOL_WINDEPS_DIR:-$repo/build-windeps}"
step "libjpeg (i686, x86_64) into $windeps"
scripts/windows/build-libjpeg.sh all --cache "$windeps"

step "Linux program and demo medium in $linux_build"
# Always brought up to date: the comparison must run the Linux program of
# this source tree, not an older build that happens to be there.
cmake --preset linux -B "$linux_build" >/dev/null
cmake --build "$linux_build" -j2 --target quartol-setup quartol-mkdata quartol-backup demo_medium

step "SETUP.EXE for 32-bit Windows (preset windows-i686)"
cmake --preset windows-i686 -DCMAKE_PREFIX_PATH="$windeps/i686-w64-mingw32" >/dev/null
cmake --build --preset windows-i686 -j2
exe32="$repo/build-win32/app/SETUP.exe"
[ -f "$exe32" ] || { echo "ci: no $exe32" >&2; exit 1; }
# Statically linked: only the system's own DLLs may be imported.
imports=$(i686-w64-mingw32-objdump -p "$exe32" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
echo "imports: $(printf '%s\n' "$imports" | tr '\n' ' ')"
foreign=$(printf '%s\n' "$imports" | grep -viE '^(kernel32|user32|gdi32|advapi32|shell32|msvcrt|comctl32|comdlg32|ole32|oleaut32|ws2_32|msimg32|winmm|version|api-ms-win-[a-z0-9-]+)\.dll$' || true)
if [ -n "$foreign" ]; then
  echo "ci: SETUP.EXE needs DLLs that Windows does not ship: $(printf '%s\n' "$foreign" | tr '\n' ' ')" >&2
  exit 1
fi
# Its resources, as Windows and Explorer read them (docs/windows.md,
# "Resources"): the x86_64 twin's are read back through the system's calls
# under Wine (windows_resources_tests).
check_resources() {
  list=$(wrestool -l "$1" 2>&1) || { echo "ci: $1: $list" >&2; return 1; }
  printf '%s\n' "$list" | sed 's/^/  /'
  for want in "--type=14 --name=1" "--type=16 --name=1" "--type=24 --name=1"; do
    printf '%s\n' "$list" | grep -q -- "$want" || { echo "ci: $1 has no resource $want" >&2; return 1; }
  done
  [ "$(printf '%s\n' "$list" | grep -c -- '--type=3 ')" = 3 ] ||
    { echo "ci: $1 does not hold three icon images" >&2; return 1; }
  manifest=$(wrestool -x --raw --type=24 --name=1 "$1")
  for want in 'requestedExecutionLevel level="asInvoker"' '<gdiScaling' '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' 'e2011457-1546-43c5-a5fe-008deee3d3f0'; do
    printf '%s' "$manifest" | grep -qF "$want" || { echo "ci: $1: the manifest lacks $want" >&2; return 1; }
  done
  version=$(wrestool -x --raw --type=16 --name=1 "$1" | tr -d '\000')
  for want in "QUARTOL-Setup" "Kontobaum Software GmbH (fiktiv)" "$(sed -n 's/^#define QUARTOL_SETUP_VERSION_TEXT "\(.*\)"$/\1/p' "$repo/runtime/version.h")"; do
    printf '%s' "$version" | grep -qF "$want" || { echo "ci: $1: the version information lacks $want" >&2; return 1; }
  done
  echo "resources of $(basename "$1"): icon 16/32/48, manifest asInvoker, version information"
}
check_resources "$exe32"
size=$(wc -c <"$exe32" | tr -d ' ')
stripped="$repo/build-win32/app/SETUP-stripped.exe"
i686-w64-mingw32-strip -o "$stripped" "$exe32"
stripped_size=$(wc -c <"$stripped" | tr -d ' ')
echo "SETUP.EXE (i686, statically linked): $size bytes; stripped: $stripped_size bytes (limit $max_setup_bytes)"
# The shipped file must not grow unnoticed: a new piece of the C++ library
# or a lost size option shows here (docs/windows.md, "Size").
check_resources "$stripped"
if [ "$stripped_size" -gt "$max_setup_bytes" ]; then
  echo "ci: the stripped SETUP.EXE has $stripped_size bytes, more than the limit of $max_setup_bytes" >&2
  exit 1
fi

step "SETUP.EXE for x86_64 and the Windows tests (preset windows-x86_64)"
cmake --preset windows-x86_64 -DCMAKE_PREFIX_PATH="$windeps/x86_64-w64-mingw32" \
  -DQUARTOL_LINUX_BUILD="$linux_build" >/dev/null
cmake --build --preset windows-x86_64 -j2

step "Windows tests and scenario comparison under wine64 and Xvfb"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset windows-x86_64

if [ "$screenshots" = 1 ]; then
  step "screenshots, twice on a fresh Wine prefix"
  shots_prefix="$repo/build-win/wineprefix-ci-shots"
  rm -rf "$shots_prefix"
  for run in 1 2; do
    echo "-- run $run"
    QUARTOL_UI_WINEPREFIX="$shots_prefix" \
      scripts/windows/screenshots.sh --linux-build "$linux_build" ||
      { echo "ci: screenshot run $run failed" >&2; exit 1; }
  done
  scripts/windows/check-fonts.sh "$shots_prefix" || exit 1
  rm -rf "$shots_prefix"
fi

echo
echo "==== windows: all passed"
