#!/bin/sh
# Runs the shipped 32-bit SETUP.EXE (preset windows-i686) under 32-bit Wine,
# on Debian 12, and compares it with the Linux program:
#
#   scripts/windows/i686-wine.sh [--linux-build DIR] [--root DIR]
#                                [--no-screenshots] [--no-tests] [NAME...]
#
#   1. installs what is missing on this machine: debootstrap,
#      qemu-user-static, gcc-multilib and what the Windows builds need
#      (apt-get; the machine itself gets no i386 architecture and no wine32);
#   2. finds a way to run 32-bit x86 programs: the kernel's own, or else
#      qemu-i386 registered for them in a binfmt_misc of a private user
#      namespace (Linux 6.7 and later give each user namespace its own); when
#      there is neither, it stops and says what is missing;
#   3. makes the root (debootstrap, Debian 12 minbase, amd64) with the i386
#      architecture added inside it and wine, wine32:i386, Xvfb and fonts
#      installed there, from the Debian sources this machine's apt has
#      (copied); a root whose packages are current is used again;
#   4. builds the 32-bit SETUP.EXE (preset windows-i686), the 32-bit Windows
#      tests (preset windows-i686-tests; with --no-tests and --no-screenshots
#      only the scenarios' platform_file_holder) and the Linux program with
#      the demo medium (preset linux), as far as they are not built yet;
#   5. in a private user, mount, PID and network namespace, chrooted into the
#      root: runs the installer's scenarios (scripts/windows/scenarios.sh,
#      the same as for the x86_64 twin unless NAMEs are given) against the 32-bit SETUP.EXE and
#      compares them with the Linux program; then checks the comparison
#      itself: a copy of SETUP.EXE with one message text changed must fail
#      it; runs the 32-bit Windows test programs; takes the pictures of
#      every window (screenshots.sh, into build-win32/screenshots).
#
#   --linux-build     the Linux build folder; default $QUARTOL_BUILD or build
#   --root            the root; default $QUARTOL_I686_ROOT or
#                     /var/tmp/quartol-i686-root
#   --no-screenshots  leaves the pictures out
#   --no-tests        leaves the 32-bit Windows test programs out
#   --root-only       makes the root current (steps 1 to 3) and stops
#
# Nothing of it reaches the machine: mounts, the binfmt_misc registration and
# every process started live in the namespaces and end with them, whatever
# way the run ends; the Wine prefixes are in the root. A root is made anew
# when the package list or the machine's Debian sources change; its package
# lists are brought up to date (and the packages upgraded) after
# QUARTOL_I686_REFRESH_DAYS days (default 7). Needs root (or sudo).
# Exit codes: 0 all passed, 1 a step failed or 32-bit programs cannot run
# here, 2 bad arguments.
set -eu

repo=$(cd "$(dirname "$0")/../.." && pwd)
self="$repo/scripts/windows/i686-wine.sh"

step() {
  echo
  echo "==== i686: $*"
}

die() {
  echo "i686-wine: $*" >&2
  exit 1
}

# as_root, install_missing
. "$repo/scripts/lib.sh"

# What the root holds. The Linux program and its tools come from the host's
# build and need libjpeg; imagemagick takes the pictures.
root_packages="wine wine64 wine32:i386 xvfb xauth fonts-wine fonts-liberation fontconfig imagemagick libjpeg62-turbo"
# The preloaded library's name in both library folders of the root.
shim_name=libquartol-noreplace.so

# ---- inside the namespaces ------------------------------------------------
# "$self" --in-namespace apt|run ROOT ROUTE JOB BIND...: sets up the mounts
# of the root and runs JOB (a shell script inside the root) there. Everything
# mounted here ends with the namespace.
if [ "${1:-}" = --in-namespace ]; then
  phase=$2 root=$3 route=$4 job=$5
  shift 5
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  for bind in "$@"; do
    mkdir -p "$root$bind"
    mount --rbind "$bind" "$root$bind"
  done
  if [ "$phase" = apt ]; then
    cp /etc/resolv.conf "$root/etc/resolv.conf"
  elif [ "$route" = binfmt ]; then
    # This namespace's own binfmt_misc: i386 ELF programs run through
    # qemu-i386, opened now (flag F) so that it need not be in the root.
    mkdir -p "$root/run/quartol-binfmt"
    mount -t binfmt_misc binfmt_misc "$root/run/quartol-binfmt"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:FOC' \
      >"$root/run/quartol-binfmt/register"
  fi
  exec chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/sh "$job"
fi

# ---- on the machine ---------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || die "needs root (or sudo)"
  exec sudo "$0" "$@"
fi
linux_build="${QUARTOL_BUILD:-build}"
root="${QUARTOL_I686_ROOT:-/var/tmp/quartol-i686-root}"
screenshots=1
tests=1
root_only=0
names=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,45p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --linux-build | --root)
      [ $# -ge 2 ] || { echo "i686-wine: $1 needs a folder" >&2; exit 2; }
      if [ "$1" = --root ]; then root=$2; else linux_build=$2; fi
      shift 2
      ;;
    --no-screenshots)
      screenshots=0
      shift
      ;;
    --no-tests)
      tests=0
      shift
      ;;
    --root-only)
      root_only=1
      shift
      ;;
    -*)
      echo "i686-wine: unknown argument '$1' (try --help)" >&2
      exit 2
      ;;
    *)
      [ -f "$repo/tests/windows/scenarios/$1.script" ] ||
        { echo "i686-wine: no scenario $1" >&2; exit 2; }
      names="$names $1"
      shift
      ;;
  esac
done
cd "$repo"
case "$linux_build" in /*) ;; *) linux_build="$repo/$linux_build" ;; esac
case "$root" in /*) ;; *) root="$repo/$root" ;; esac

started=$(date +%s)
elapsed() {
  echo "($(($(date +%s) - started)) s so far)"
}

step "packages on this machine"
install_missing --no-recommends debootstrap qemu-user-static gcc-multilib g++-mingw-w64-i686-posix googletest \
  cmake ninja-build dpkg-dev

# The run's own files: the probe, the job scripts, the altered SETUP.EXE.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quartol-i686.XXXXXX")
ns_pid=""
cleanup() {
  # Ending unshare ends its child (--kill-child), the first process of the
  # PID namespace; with it end all others there, and the mounts go with the
  # mount namespace. unshare blocks SIGTERM and SIGINT while it waits for its
  # child, so it gets SIGKILL.
  if [ -n "$ns_pid" ]; then
    kill -KILL "$ns_pid" 2>/dev/null || true
    wait "$ns_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# in_namespace apt|run ROUTE JOB BIND...: runs JOB inside the root. For the
# packages: a private mount and PID namespace with the machine's network;
# for the runs: a private user, mount, PID and network namespace.
in_namespace() {
  in_phase=$1 in_route=$2 in_job=$3
  shift 3
  if [ "$in_phase" = apt ]; then
    set -- unshare --mount --pid --fork --kill-child --propagation private \
      "$self" --in-namespace apt "$root" "$in_route" "$in_job" "$@"
  else
    set -- unshare --user --map-root-user --mount --pid --net --fork --kill-child \
      --propagation private "$self" --in-namespace run "$root" "$in_route" "$in_job" "$@"
  fi
  "$@" &
  ns_pid=$!
  in_rc=0
  wait "$ns_pid" || in_rc=$?
  ns_pid=""
  return "$in_rc"
}

step "a way to run 32-bit programs"
printf 'int main(void) { return 42; }\n' >"$tmp/probe.c"
gcc -m32 -static -o "$tmp/probe" "$tmp/probe.c" || die "gcc -m32 cannot build (gcc-multilib)"
probe_rc=0
"$tmp/probe" 2>/dev/null || probe_rc=$?
if [ "$probe_rc" = 42 ]; then
  route=native
  echo "the kernel runs 32-bit programs itself"
else
  probe_rc=0
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare --user --map-root-user --mount --pid --fork --kill-child sh -c '
    mkdir -p "$1/binfmt" && mount -t binfmt_misc binfmt_misc "$1/binfmt" &&
    printf "%s" ":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:/usr/bin/qemu-i386-static:FOC" >"$1/binfmt/register" &&
    exec "$1/probe"' probe "$tmp" 2>"$tmp/probe.err" || probe_rc=$?
  if [ "$probe_rc" = 42 ]; then
    route=binfmt
    echo "qemu-i386 in a binfmt_misc of a private user namespace"
  else
    cat "$tmp/probe.err" >&2
    die "this machine cannot run 32-bit x86 programs: the kernel $(uname -r) runs none itself" \
      "(no IA-32 emulation), and running them through qemu-i386 registered in a binfmt_misc" \
      "of a private user namespace failed (above). That needs Linux 6.7 or later (a" \
      "binfmt_misc for each user namespace), user namespaces allowed" \
      "(user.max_user_namespaces > 0) and /usr/bin/qemu-i386-static (qemu-user-static)."
  fi
fi

# ---- the root -----------------------------------------------------------------
# One run at a time uses a root; others wait here.
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9

# shellcheck disable=SC1091  # the machine's own
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The machine's Debian sources, as entries of the root's sources.list: the
# binary packages of every Debian suite apt knows here.
# shellcheck disable=SC2016  # apt's own fields
apt-get indextargets --format '$(ORIGIN)|$(TARGET_OF)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' |
  awk -F'|' '$1 == "Debian" && $2 == "deb" { c[$3 " " $4] = c[$3 " " $4] " " $5 }
             END { for (k in c) print "deb " k c[k] }' | sort -u >"$tmp/sources.list"
mirror=$(awk -v r="$codename" '$3 == r { print $2; exit }' "$tmp/sources.list")
[ -n "$mirror" ] || die "apt has no Debian source for $codename here (apt-get indextargets)"
{
  echo "format 1"
  echo "base $codename $mirror"
  echo "packages $root_packages"
  cat "$tmp/sources.list"
  cat "$repo/scripts/windows/i686-noreplace.c"
} >"$tmp/stamp"

refresh_days=${QUARTOL_I686_REFRESH_DAYS:-7}
if [ -f "$root/.quartol-stamp" ] && cmp -s "$tmp/stamp" "$root/.quartol-stamp"; then
  if [ -n "$(find "$root/.quartol-stamp" -mtime +"$refresh_days" 2>/dev/null)" ]; then
    root_work=update
  else
    root_work=none
  fi
elif [ -f "$root/.quartol-base" ] && [ "$(cat "$root/.quartol-base")" = "$codename $mirror" ]; then
  root_work=install
else
  root_work=bootstrap
fi

if [ "$root_work" = bootstrap ]; then
  step "the root: debootstrap $codename (minbase, amd64) into $root $(elapsed)"
  rm -rf --one-file-system "$root" "$root.new"
  # In a mount namespace of its own: whatever debootstrap mounts goes away
  # with it, also when it fails.
  unshare --mount --pid --fork --kill-child --propagation private \
    debootstrap --variant=minbase --arch=amd64 "$codename" "$root.new" "$mirror" \
    >"$tmp/debootstrap.log" 2>&1 || { tail -30 "$tmp/debootstrap.log" >&2; die "debootstrap failed"; }
  echo "$codename $mirror" >"$root.new/.quartol-base"
  mv "$root.new" "$root"
  root_work=install
fi

if [ "$root_work" != none ]; then
  step "the root: packages ($root_work) $(elapsed)"
  rm -f "$root/.quartol-stamp"
  cp "$tmp/sources.list" "$root/etc/apt/sources.list"
  rm -f "$root/etc/apt/sources.list.d/"*
  if [ "$root_work" = install ]; then
    # shellcheck disable=SC2016  # expanded in the root
    apt_step='apt-get install -y --no-install-recommends $packages'
  else
    apt_step='apt-get -y upgrade'
  fi
  cat >"$root/tmp/quartol-apt.sh" <<EOF
set -eu
packages="$root_packages"
dpkg --add-architecture i386
apt-get -o Acquire::Retries=3 update
$apt_step
apt-get clean
EOF
  in_namespace apt "$route" /tmp/quartol-apt.sh >"$tmp/apt.log" 2>&1 ||
    { tail -30 "$tmp/apt.log" >&2; die "the packages of the root could not be installed"; }
  # The preload library for both kinds of programs in the root.
  gcc -m32 -O2 -shared -fPIC -o "$root/usr/lib/i386-linux-gnu/$shim_name" \
    "$repo/scripts/windows/i686-noreplace.c" -ldl
  gcc -O2 -shared -fPIC -o "$root/usr/lib/x86_64-linux-gnu/$shim_name" \
    "$repo/scripts/windows/i686-noreplace.c"
  # A new Wine wants new prefixes.
  rm -rf "$root/var/tmp/quartol-wineprefix" "$root/var/tmp/quartol-wineprefix-ui"
  cp "$tmp/stamp" "$root/.quartol-stamp"
else
  step "the root: $root is current"
fi
echo "root: $(du -sh --one-file-system "$root" 2>/dev/null | cut -f1) $(elapsed)"
[ "$root_only" = 0 ] || exit 0

# ---- the programs -----------------------------------------------------------
export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-$(command -v ccache || true)}"
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}"
windeps="${QUARTOL_WINDEPS_DIR:-$repo/build-windeps}"
step "the programs: libjpeg (i686), SETUP.EXE, the 32-bit Windows tests, the Linux program $(elapsed)"
scripts/windows/build-libjpeg.sh i686 --cache "$windeps"
cmake --preset windows-i686 -DCMAKE_PREFIX_PATH="$windeps/i686-w64-mingw32" >/dev/null
cmake --build --preset windows-i686 -j"$(nproc)"
cmake --preset windows-i686-tests -DCMAKE_PREFIX_PATH="$windeps/i686-w64-mingw32" >/dev/null
if [ "$tests" = 1 ] || [ "$screenshots" = 1 ]; then
  cmake --build --preset windows-i686-tests -j"$(nproc)"
else
  # The scenarios' program that holds a file open comes from the tests' build.
  cmake --build --preset windows-i686-tests -j"$(nproc)" --target platform_file_holder
fi
cmake --preset linux -B "$linux_build" >/dev/null
cmake --build "$linux_build" -j"$(nproc)" --target quartol-setup quartol-mkdata quartol-backup demo_medium

exe="$repo/build-win32/app/SETUP.exe"
tests_dir="$repo/build-win32-tests"
holder="$tests_dir/tests/platform_win/platform_file_holder.exe"
[ -f "$exe" ] || die "no $exe"
# The comparison's own check: the same program with one message text
# changed ("Ungültige Laufwerkbezeichnung", which the scenario invalid-letter
# shows) must make the scenario fail.
altered_dir="$repo/build-win32/altered"
mkdir -p "$altered_dir"
perl -0777 -pe 's/Laufwerkbezeichnung/Laufwerkbezeichnunx/ or die "no text to change\n"' \
  "$exe" >"$altered_dir/SETUP.exe" || die "could not make the altered SETUP.EXE"

# ---- the runs in the root ----------------------------------------------------
# The test programs of the 32-bit build, each with the GoogleTest filter it
# runs with; each must pass. GoogleTest hands every skip and failure message
# to OutputDebugStringA, whose exception Wine's 32-bit signal handler cannot
# take under qemu-i386 (the emulator gives it no trap number): the program
# ends there. So the one test that skips itself on Windows (it cannot fix the
# time zone there) is left out; a failing test still fails its program.
# The tests of the fault simulation and of the buffered files are left out
# too: under qemu-i386 their program now and then stops for good, waiting on
# the Wine server with no CPU time used, each time in another of these tests
# (one of them every time); the same tests pass under wine64 and as 32-bit
# Linux code, and small 32-bit probes of the calls they make (positioned
# reads and writes, the allocation size, large blocks of memory, a deep
# stack) run through here.
# Such a stop also comes, more rarely, in the other programs (seen once in
# windows_forms_tests): a program that has not ended after
# QUARTOL_I686_TEST_TIMEOUT seconds (300; each takes well under a minute) is
# ended and run once more, and fails the stage only when it stops again.
# QUARTOL_I686_TESTS replaces the list (PROGRAM:FILTER ...), to look at one
# test.
# The rows of OwnFilesTest for symbolic links skip themselves under Wine
# (it makes no such link), and a skip ends the program here as a failure
# does: they are left out like the time-zone test.
conformance_out="DirectoryTest.LastWriteTimeAsLocalTime:OwnFilesTest.ASymbolicLink*:FaultTest.*:BufferedFileTest.*"
test_programs="${QUARTOL_I686_TESTS:-platform_win/platform_win_tests:* platform_win/platform_conformance_tests:-$conformance_out windows/windows_controls_tests:* windows/windows_forms_tests:* windows/windows_keyboard_tests:*}"
rm -rf "${root:?}/tmp/"* "$root/tmp/".[!.]* 2>/dev/null || true
cat >"$root/tmp/quartol-run.sh" <<EOF
set -eu
cd "$repo"
step() {
  echo
  echo "==== i686: \$*"
}
# Every program of the root gets the library that mends MAP_FIXED_NOREPLACE
# for 32-bit ones; 64-bit ones get an empty one.
LD_PRELOAD='/usr/\$LIB/$shim_name'
# Wine's prefixes live in the root, never in the machine's folders.
QUARTOL_WINEPREFIX=/var/tmp/quartol-wineprefix
QUARTOL_UI_WINEPREFIX=/var/tmp/quartol-wineprefix-ui
TMPDIR=/tmp
export LD_PRELOAD QUARTOL_WINEPREFIX QUARTOL_UI_WINEPREFIX TMPDIR
failed=0

# compare EXE OUT NAME...: the scenarios against EXE, compared with the Linux
# program (OUT gets what scenarios.sh says). The scenarios that differ run
# once more: under the emulator a start of Wine can take long enough that a
# timing the x86_64 twin never meets comes about (a first copy not up
# within its wait, a form's timer due before the form was first painted).
# Only a scenario that differs twice fails; one that differed once is
# named in a warning. Returns 0 when all are alike, 1 otherwise.
compare() {
  c_exe=\$1 c_out=\$2
  shift 2
  c_rc=0
  scripts/windows/scenarios.sh --linux-build "$linux_build" --exe "\$c_exe" --holder "$holder" "\$@" >"\$c_out" 2>&1 ||
    c_rc=\$?
  cat "\$c_out"
  [ "\$c_rc" != 0 ] || return 0
  [ "\$c_rc" = 1 ] || return 1
  c_again=\$(sed -n 's/^scenarios: \\([a-z0-9.-]*\\): .*/\\1/p' "\$c_out" | sort -u | tr '\\n' ' ')
  [ -n "\$c_again" ] || return 1
  echo "-- once more: \$c_again"
  c_rc=0
  # shellcheck disable=SC2086  # one word per name
  scripts/windows/scenarios.sh --linux-build "$linux_build" --exe "\$c_exe" --holder "$holder" \$c_again \
    >"\$c_out.again" 2>&1 || c_rc=\$?
  cat "\$c_out.again"
  cat "\$c_out.again" >>"\$c_out"
  [ "\$c_rc" = 0 ] || return 1
  echo "i686-wine: WARNING: \$c_again differed on the first run only (timing), alike on the second" >&2
  return 0
}

step "the scenarios against the 32-bit SETUP.EXE"
t0=\$(date +%s)
compare "$exe" /tmp/scenarios.out $names || failed=1
echo "scenarios: \$((\$(date +%s) - t0)) s"

step "the comparison notices a changed text"
# Through the same compare, run once more included: a difference that the
# program itself makes must fail.
rc=0
compare "$altered_dir/SETUP.exe" /tmp/altered.out invalid-letter >/dev/null 2>&1 || rc=\$?
if [ "\$rc" = 1 ] && [ "\$(grep -c 'invalid-letter: the transcripts differ' /tmp/altered.out)" = 2 ]; then
  echo "the altered SETUP.EXE fails the comparison twice, as it must"
else
  cat /tmp/altered.out >&2
  echo "i686-wine: the comparison passed a SETUP.EXE with a changed text" >&2
  failed=1
fi

if [ "$tests" = 1 ]; then
  step "the 32-bit Windows test programs"
  # run_program ENTRY: one test program with its filter; rc and t0 set.
  run_program() {
    t0=\$(date +%s)
    rc=0
    xvfb-run -a -s "-screen 0 1024x768x24" timeout ${QUARTOL_I686_TEST_TIMEOUT:-300} scripts/windows/wine-run.sh \
      "$tests_dir/tests/\${1%%:*}.exe" --gtest_filter="\${1#*:}" >/tmp/test.out 2>&1 || rc=\$?
  }
  for entry in $test_programs; do
    t=\${entry%%:*}
    run_program "\$entry"
    if [ "\$rc" = 124 ]; then
      # Stopped for good under the emulator (above): once more.
      tail -3 /tmp/test.out >&2
      echo "i686-wine: WARNING: \$(basename "\$t") stopped and was ended after \$((\$(date +%s) - t0)) s; once more" >&2
      run_program "\$entry"
    fi
    if [ "\$rc" = 0 ]; then
      echo "\$(basename "\$t"): passed, \$(grep -o '\[  PASSED  \] [0-9]* test' /tmp/test.out | grep -o '[0-9]*') tests (\$((\$(date +%s) - t0)) s)"
    else
      tail -40 /tmp/test.out >&2
      echo "i686-wine: \$(basename "\$t") failed (exit code \$rc, \$((\$(date +%s) - t0)) s)" >&2
      failed=1
    fi
  done
fi

if [ "$screenshots" = 1 ]; then
  step "the pictures of the 32-bit program"
  scripts/windows/screenshots.sh --linux-build "$linux_build" --exe "$exe" \
    --dialogs "$tests_dir/tests/windows/quartol_dialogs.exe" --out "$repo/build-win32/screenshots" ||
    failed=1
fi
exit "\$failed"
EOF
binds="$repo"
for extra in "$linux_build" "$windeps"; do
  case "$extra/" in "$repo"/*) ;; *) binds="$binds $extra" ;; esac
done
step "runs in the root $(elapsed)"
run_rc=0
# shellcheck disable=SC2086  # folders without blanks
in_namespace run "$route" /tmp/quartol-run.sh $binds || run_rc=$?
echo
echo "i686-wine: $(($(date +%s) - started)) s in all"
[ "$run_rc" = 0 ] || die "a step in the root failed"
echo "==== i686: all passed"
