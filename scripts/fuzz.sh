#!/usr/bin/env bash
# Runs one fuzz target (or each in turn) under libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer (preset fuzz, build folder build-fuzz).
set -uo pipefail

usage() {
  cat <<'HELP'
usage: scripts/fuzz.sh TARGET SECONDS
       scripts/fuzz.sh all SECONDS

Builds the fuzz target TARGET (preset fuzz: clang, libFuzzer, AddressSanitizer,
UndefinedBehaviorSanitizer; build folder build-fuzz/) and runs it for SECONDS
seconds in one process. It starts from a working copy of the committed corpus
fuzz/corpus/TARGET (build-fuzz/corpus/TARGET; the committed corpus is not
grown); a finding is written to build-fuzz/artifacts/TARGET/. With "all",
every target runs SECONDS seconds in turn. Installs clang when it is missing.

Targets: package catalog backup_set journal viewer script drives faults

Exit codes: 0 no finding, 1 a finding (or the build failed), 2 usage error.
Replay a reproducer in the normal build: build/fuzz/TARGET_fuzz FILE
(each corpus and regression file runs as the test fuzz.replay.TARGET).
HELP
}

targets=(package catalog backup_set journal viewer script drives faults)

if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  usage
  exit 0
fi
if [ $# -ne 2 ]; then
  usage >&2
  exit 2
fi
target=$1
seconds=$2
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: SECONDS must be a whole number above 0, not \"$seconds\"" >&2
  exit 2
fi
if [ "$target" != all ] && ! printf '%s\n' "${targets[@]}" | grep -qx -- "$target"; then
  echo "fuzz.sh: unknown target \"$target\" (one of: ${targets[*]} all)" >&2
  exit 2
fi

cd "$(dirname "$0")/.." || exit 1
if ! command -v clang++ >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" = 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update && $sudo_cmd apt-get install -y clang || exit 1
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake --preset fuzz "${launcher[@]}" >/dev/null || exit 1

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run_one() {
  local t=$1
  cmake --build build-fuzz -j"$(nproc)" --target "${t}_fuzz" || return 1
  local work=build-fuzz/corpus/$t artifacts=build-fuzz/artifacts/$t
  rm -rf "$work"
  mkdir -p "$work" "$artifacts"
  cp fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "fuzz.sh: running $t for $seconds s"
  build-fuzz/fuzz/"${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work"
}

status=0
if [ "$target" = all ]; then
  for t in "${targets[@]}"; do
    run_one "$t" || status=1
  done
else
  run_one "$target" || status=1
fi
exit $status
