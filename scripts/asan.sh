#!/usr/bin/env bash
# Builds the Linux programs and tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan, folder build-asan/) and runs the
# whole CTest suite under them. Every finding stops the process that made it
# (halt_on_error; the preset compiles with -fno-sanitize-recover=all), so any
# finding fails the run.
#
#   scripts/asan.sh [--build DIR] [-j N] [CTEST ARGS...]
#
#   --build  the build folder (default <repo>/build-asan)
#   -j N     parallel build and test jobs (default: the number of cores)
#   further arguments go to ctest (e.g. -R backup)
#
# Leak detection (LeakSanitizer) is on: it needs to stop the finished
# process's threads with ptrace, which works in an ordinary container. Where
# it cannot (LeakSanitizer then reports "LeakSanitizer has encountered a fatal
# error"), QUARTOL_ASAN_LEAKS=0 turns off the leak check only.
# CMAKE_CXX_COMPILER_LAUNCHER (e.g. ccache) is used when it is set in the
# environment; nothing requires it.
#
# Exit codes: 0 all passed, 1 a build step or a test failed, 2 bad arguments.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-asan"
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --build)
      [ $# -ge 2 ] || { echo "asan: --build needs a folder" >&2; exit 2; }
      build=$2
      shift 2
      ;;
    -j)
      [ $# -ge 2 ] || { echo "asan: -j needs a number" >&2; exit 2; }
      jobs=$2
      shift 2
      ;;
    *) break ;;
  esac
done
cd "$repo"

launcher=()
if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER"
    -DCMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-$CMAKE_CXX_COMPILER_LAUNCHER}")
fi
echo "==== sanitizers: build ($build)"
cmake --preset asan -B "$build" "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs"

leaks=${QUARTOL_ASAN_LEAKS:-1}
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=$leaks:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=0:exitcode=86"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86"
export LSAN_OPTIONS="exitcode=86"
echo "==== sanitizers: tests (ASAN_OPTIONS=$ASAN_OPTIONS)"
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
echo "==== sanitizers: all passed"
