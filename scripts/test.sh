#!/usr/bin/env bash
# Builds everything and runs all tests: the Linux programs and tools with
# their tests (preset linux), then the Windows builds (presets windows-i686:
# the 32-bit SETUP.EXE, and windows-x86_64: its 64-bit twin with the Windows
# tests, run by CTest under wine64; scripts/windows/ci.sh).
#
# Last, the shipped 32-bit SETUP.EXE itself runs under 32-bit Wine in a root
# of its own (scripts/windows/i686-wine.sh; from nothing it makes the root,
# about 8 minutes in all, docs/windows.md "What it costs").
#
#   QUARTOL_SKIP_WINDOWS=1 scripts/test.sh    the Linux part only
#   QUARTOL_SKIP_I686=1 scripts/test.sh       without the 32-bit Wine stage
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${QUARTOL_BUILD:-build}
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# ---- sanitizers: the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan, build-asan/, scripts/asan.sh);
# any finding fails the run. QUARTOL_SKIP_ASAN=1 leaves it out.
if [ "${QUARTOL_SKIP_ASAN:-0}" != 1 ]; then
  scripts/asan.sh
fi
# ---- end of the sanitizer stage

# The whole Linux suite once more as 32-bit x86 code under qemu-i386
# (preset linux-i386, build-i386/); QUARTOL_SKIP_I386=1 leaves it out.
if [ "${QUARTOL_SKIP_I386:-0}" != 1 ]; then
  scripts/i386.sh
fi

if [ "${QUARTOL_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows/ci.sh --linux-build "$build"
fi

# The shipped 32-bit SETUP.EXE under 32-bit Wine: the scenarios compared with
# the Linux program, the 32-bit Windows tests, its pictures. It fails, saying
# what is missing, where this machine cannot run 32-bit programs.
if [ "${QUARTOL_SKIP_WINDOWS:-0}" != 1 ] && [ "${QUARTOL_SKIP_I686:-0}" != 1 ]; then
  scripts/windows/i686-wine.sh --linux-build "$build"
fi
