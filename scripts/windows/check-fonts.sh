#!/bin/sh
# Checks the fonts a Wine prefix of ours draws the windows with.
#
#   scripts/windows/check-fonts.sh [PREFIX] [--tests windows_forms_tests.exe]
#
#   PREFIX   the Wine prefix; default <repo>/build-win/wineprefix-ui
#   --tests  the forms test program of the x86_64 build, which asks Wine
#            which faces it draws Arial, MS Sans Serif, Marlett and Tahoma
#            with; default <repo>/build-win64/tests/windows/windows_forms_tests.exe
#
# Checked: the packages with the fonts are installed (fonts-wine,
# fonts-liberation); the prefix's C:\windows\Fonts holds Wine's fonts and no
# link that leads nowhere; in that prefix Wine draws the faces with the
# expected fonts (Arial with Arial or Liberation Sans). Needs Xvfb.
# Exit codes: 0 as expected, 1 not, 2 bad arguments.
set -eu

repo=$(cd "$(dirname "$0")/../.." && pwd)
prefix="$repo/build-win/wineprefix-ui"
tests="$repo/build-win64/tests/windows/windows_forms_tests.exe"
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --tests)
      [ $# -ge 2 ] || { echo "check-fonts: --tests needs a file" >&2; exit 2; }
      tests=$2
      shift 2
      ;;
    -*)
      echo "check-fonts: unknown argument '$1' (try --help)" >&2
      exit 2
      ;;
    *)
      prefix=$1
      shift
      ;;
  esac
done
case "$prefix" in /*) ;; *) prefix="$(pwd)/$prefix" ;; esac
. "$repo/scripts/windows/wine-fonts.sh"

fail=0
bad() {
  echo "check-fonts: $*" >&2
  fail=1
}

missing=$(wine_fonts_missing)
[ -z "$missing" ] || bad "missing packages:$missing (apt-get install$missing)"
fonts="$prefix/drive_c/windows/Fonts"
if [ -d "$fonts" ]; then
  for f in marlett.ttf ms_sans_serif.ttf tahoma.ttf; do
    [ -e "$fonts/$f" ] || bad "no $f in $fonts"
  done
  for link in "$fonts"/*; do
    if [ -L "$link" ] && [ ! -e "$link" ]; then bad "a link that leads nowhere: $link"; fi
  done
else
  bad "no font folder $fonts (is $prefix a Wine prefix?)"
fi
if [ -f "$tests" ]; then
  QUARTOL_WINEPREFIX="$prefix" xvfb-run -a -s "-screen 0 1024x768x24" \
    "$repo/scripts/windows/wine-run.sh" "$tests" --gtest_filter=Forms.FacesAreTheExpectedOnes \
    >"${TMPDIR:-/tmp}/check-fonts.$$" 2>&1 ||
    { cat "${TMPDIR:-/tmp}/check-fonts.$$" >&2; bad "Wine draws the faces with other fonts"; }
  rm -f "${TMPDIR:-/tmp}/check-fonts.$$"
else
  bad "no $tests (the preset windows-x86_64 builds it)"
fi
[ "$fail" = 0 ] && echo "check-fonts: the fonts of $prefix are the expected ones"
exit "$fail"
