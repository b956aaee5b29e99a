# shellcheck shell=sh
# Sourced by the scripts that run Windows programs under wine64 (wine-run.sh,
# wine-ui.sh); not run by itself.
#
# Debian's Wine keeps its own fonts (package fonts-wine: MS Sans Serif,
# Tahoma, Marlett for the caption buttons, ...) in /usr/share/wine/fonts but
# does not look there; Windows programs find fonts in C:\windows\Fonts. The
# faces of the system (Liberation Sans for Arial, package fonts-liberation)
# Wine finds itself through fontconfig.

wine_fonts_source=/usr/share/wine/fonts

# wine_fonts_link PREFIX: links every font of Wine's data folder into the
# prefix's C:\windows\Fonts. Safe to run any number of times, on an empty or
# missing data folder, and on a folder left by an earlier run: links of ours
# that lead nowhere (a font since removed, a pattern that matched nothing)
# are taken away first; files that are not our links are left alone.
wine_fonts_link() {
  wf_dir="$1/drive_c/windows/Fonts"
  [ -d "$wf_dir" ] || return 0
  for wf_link in "$wf_dir"/*; do
    if [ -L "$wf_link" ] && [ ! -e "$wf_link" ]; then rm -f "$wf_link"; fi
  done
  [ -d "$wine_fonts_source" ] || return 0
  for wf_font in "$wine_fonts_source"/*; do
    # An empty folder leaves the pattern itself, which names no file.
    [ -f "$wf_font" ] || continue
    wf_target="$wf_dir/$(basename "$wf_font")"
    # Another run may make the same link at the same moment: either is right.
    [ -e "$wf_target" ] || [ -L "$wf_target" ] || ln -s "$wf_font" "$wf_target" 2>/dev/null || true
  done
  return 0
}

# The faces the program's windows use, and the packages that bring them.
# wine_fonts_missing prints the packages whose fonts are not installed.
wine_fonts_missing() {
  [ -f "$wine_fonts_source/marlett.ttf" ] && [ -f "$wine_fonts_source/ms_sans_serif.ttf" ] ||
    printf ' fonts-wine'
  if command -v fc-list >/dev/null 2>&1; then
    fc-list 'Liberation Sans' family | grep -q . || printf ' fonts-liberation'
  else
    [ -f /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf ] ||
      printf ' fonts-liberation'
  fi
}
