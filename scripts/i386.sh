#!/bin/sh
# The whole Linux suite as 32-bit x86 code, on Debian 12:
#
#   scripts/i386.sh [--build DIR] [--deps DIR]
#
#   1. installs what is missing: g++-multilib (gcc -m32 and the 32-bit C and
#      C++ libraries), qemu-user (qemu-i386), GoogleTest's sources, dpkg-dev
#      (apt-get update first; no i386 dpkg architecture is added);
#   2. builds a static 32-bit libjpeg from Debian's sources
#      (scripts/windows/build-libjpeg.sh i386-linux) into DEPS/i386-linux-gnu;
#   3. configures and builds the preset linux-i386: quartol-setup, the tools,
#      the demo medium and every test program, linked statically with -m32;
#   4. runs all tests with CTest under qemu-i386 (user-mode emulation): each
#      test program, and every program a test starts, runs as i386 code.
#
#   --build  build folder; default <repo>/build-i386
#   --deps   folder for libjpeg's sources and build; default <repo>/build-i386deps
#
# ccache is used when installed. Whatever is built already is reused.
# Exit codes: 0 all passed, 1 a step failed, 2 bad arguments.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-i386"
deps="${QUARTOL_I386DEPS_DIR:-$repo/build-i386deps}"
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --build | --deps)
      [ $# -ge 2 ] || { echo "i386: $1 needs a folder" >&2; exit 2; }
      if [ "$1" = --build ]; then build=$2; else deps=$2; fi
      shift 2
      ;;
    *)
      echo "i386: unknown argument '$1' (try --help)" >&2
      exit 2
      ;;
  esac
done
cd "$repo"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
case "$deps" in /*) ;; *) deps="$repo/$deps" ;; esac

step() {
  echo
  echo "==== i386: $*"
}

step "packages"
# qemu-user-static serves as well as qemu-user.
qemu="qemu-user"
if command -v qemu-i386-static >/dev/null 2>&1; then qemu=""; fi
# shellcheck disable=SC2086  # the package or nothing
install_missing --no-recommends g++-multilib $qemu googletest cmake ninja-build dpkg-dev

step "libjpeg (i386) into $deps"
scripts/windows/build-libjpeg.sh i386-linux --cache "$deps"

step "build (preset linux-i386) in $build"
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086  # launcher is words without blanks or nothing
cmake --preset linux-i386 -B "$build" -DCMAKE_PREFIX_PATH="$deps/i386-linux-gnu" $launcher >/dev/null
cmake --build "$build" -j"$(nproc)"

step "tests under qemu-i386"
ctest --test-dir "$build" --output-on-failure --timeout 900 -j"$(nproc)"

echo
echo "==== i386: all passed"
