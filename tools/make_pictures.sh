#!/bin/sh
# Draws the program's pictures (assets/pictures) and the picture file of the
# demo medium (assets/demo/BILDER) with ImageMagick. The results are
# committed; run this only to change them:  tools/make_pictures.sh
# Needs: apt-get install imagemagick (fonts: DejaVu).
set -eu
out=$(cd "$(dirname "$0")/../assets/pictures" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
IM=/usr/bin/convert
NAVY='#0b2545'
BLUE='#3a7ca5'
GOLD='#f4d35e'
GREEN='#8ac926'
LEAF='#52b788'
# Pictures drawn over a window's colour: 32-bit bitmaps with alpha
# (BITMAPV5HEADER, bit fields), which the program reads without a library.
BMP='-strip -define bmp:format=bmp4'

# Setup form (shown 153 x 217): a friendly helper figure holding a ledger.
$IM -size 153x217 "gradient:$BLUE-$NAVY" \
  -fill "$GOLD" -draw 'circle 76,68 76,38' \
  -fill "$NAVY" -draw 'circle 65,62 65,57' -draw 'circle 87,62 87,57' \
  -fill none -stroke "$NAVY" -strokewidth 3 -draw 'arc 62,64 90,86 25,155' \
  -stroke none -fill "$GOLD" -draw 'roundrectangle 38,104 114,162 16,16' \
  -fill white -draw 'rectangle 54,114 98,150' \
  -fill "$BLUE" -draw 'rectangle 59,121 93,123' -draw 'rectangle 59,128 93,130' \
  -draw 'rectangle 59,135 93,137' -fill "$LEAF" -draw 'rectangle 59,142 80,144' \
  -font DejaVu-Sans-Bold -pointsize 21 -fill white -gravity south -annotate +0+24 'QUARTOL' \
  -font DejaVu-Sans -pointsize 11 -fill "$GOLD" -annotate +0+9 'Installation' \
  -strip -quality 86 "$out/setup.jpg"

# Closing screen, main picture (561 x 161): banner with rings and the name.
$IM -size 161x561 "gradient:$BLUE-$NAVY" -rotate 90 \
  -fill 'rgba(244,211,94,0.18)' -draw 'circle 470,40 470,150' \
  -fill 'rgba(138,201,38,0.22)' -draw 'circle 520,130 520,190' \
  -fill 'rgba(255,255,255,0.10)' -draw 'circle 60,150 60,215' \
  -font DejaVu-Sans-Bold -pointsize 62 -fill white -gravity west -annotate +32-18 'QUARTOL' \
  -font DejaVu-Sans -pointsize 19 -fill "$GOLD" -annotate +36+40 'Das Buchführungsprogramm für Vereine' \
  -strip -quality 86 "$out/ende_main.jpg"

# The maker's tree of accounts, drawn once and reused below.
$IM -size 64x64 xc:none \
  -fill '#8d5a3b' -draw 'rectangle 28,36 36,60' \
  -fill "$LEAF" -draw 'circle 32,24 32,6' \
  -fill "$GREEN" -draw 'circle 20,32 20,20' -draw 'circle 44,32 44,20' \
  -fill "$GOLD" -draw 'circle 32,22 32,17' \
  "$tmp/tree.png"

# Closing screen, small picture (128 x 73), drawn over the screen's colour:
# no ground of its own (alpha).
$IM -size 128x73 xc:none \
  \( "$tmp/tree.png" -resize 56x56 \) -gravity west -geometry +6+0 -composite \
  -font DejaVu-Sans-Bold -pointsize 12 -fill white -gravity east -annotate +6-8 'Konto' \
  -annotate +6+8 'baum' \
  $BMP "BMP:$out/ende_small.bmp"

# The maker's emblem, a 32 x 32 icon.
$IM -size 32x32 xc:none -fill "$NAVY" -draw 'roundrectangle 0,0 31,31 6,6' \
  \( "$tmp/tree.png" -resize 28x28 \) -gravity center -composite \
  -define icon:auto-resize=32 "$out/emblem.ico"

# The program's own icon (assets/program/setup.ico, the icon of SETUP.EXE
# and of its windows' title bars): the tree of accounts on a navy tile with
# a gold arrow at its top right, drawn large once and scaled down to 48, 32
# and 16 pixels; the smallest keeps only the tree, which stays readable.
program=$(cd "$(dirname "$0")/../assets/program" && pwd)
$IM -size 96x96 xc:none -fill "$NAVY" -draw 'roundrectangle 2,2 93,93 16,16' \
  \( "$tmp/tree.png" -resize 72x72 \) -gravity center -geometry +0+4 -composite \
  -fill "$GOLD" -draw 'polygon 62,6 90,6 90,34 80,24 66,38 58,30 72,16' \
  "$tmp/icon96.png"
$IM -size 96x96 xc:none -fill "$NAVY" -draw 'roundrectangle 0,0 95,95 12,12' \
  \( "$tmp/tree.png" -resize 92x92 \) -gravity center -composite "$tmp/icon96-small.png"
$IM "$tmp/icon96.png" -resize 48x48 "$tmp/icon48.png"
$IM "$tmp/icon96.png" -resize 32x32 "$tmp/icon32.png"
$IM "$tmp/icon96-small.png" -resize 16x16 "$tmp/icon16.png"
$IM "$tmp/icon48.png" "$tmp/icon32.png" "$tmp/icon16.png" "$program/setup.ico"

# Pictures of the message dialogs (65 x 105): information, question, help.
# They stand on the dialog's colour: no ground of their own (alpha).
dialog() {  # name colour symbol
  $IM -size 65x105 xc:none \
    -fill "$2" -draw 'circle 32,40 32,14' \
    -font DejaVu-Serif-Bold -pointsize 36 -fill white -gravity north -annotate +0+19 "$3" \
    -fill "$2" -draw 'rectangle 12,82 52,84' -draw 'rectangle 18,89 46,91' \
    $BMP "BMP:$out/$1"
}
dialog info.bmp "$BLUE" 'i'
dialog frage.bmp '#2d936c' '?'
# Help: a lifebuoy, a ring with four white bands; the ground shows through
# its middle.
$IM -size 65x105 xc:none \
  -fill '#e07a1f' -draw 'circle 32,40 32,14' \
  -fill white -draw 'polygon 32,40 20,15 44,15' -draw 'polygon 32,40 20,65 44,65' \
  -draw 'polygon 32,40 7,28 7,52' -draw 'polygon 32,40 57,28 57,52' \
  \( -size 65x105 xc:black -fill white -draw 'circle 32,40 32,14' \
     -fill black -draw 'circle 32,40 32,29' \) \
  -alpha off -compose CopyOpacity -composite -compose Over -alpha on \
  -fill '#e07a1f' -draw 'rectangle 12,82 52,84' -draw 'rectangle 18,89 46,91' \
  $BMP "BMP:$out/hilfe.bmp"

# Demo medium: a title picture for \DIVEVAVOR\BILDER, large enough to take
# two package blocks.
demo=$(cd "$(dirname "$0")/../assets/demo" && pwd)
mkdir -p "$demo/BILDER"
$IM -size 300x400 "gradient:$GOLD-$LEAF" -rotate 90 -attenuate 0.6 +noise Uniform \
  \( "$tmp/tree.png" -resize 160x160 \) -gravity center -geometry +0-30 -composite \
  -font DejaVu-Sans-Bold -pointsize 30 -fill "$NAVY" -gravity south -annotate +0+40 'QUARTOL Demo' \
  -font DejaVu-Sans -pointsize 14 -annotate +0+18 'Platzhalterbild, fiktiver Inhalt' \
  -strip -quality 95 "$demo/BILDER/TITEL.JPG"

ls -l "$out" "$demo/BILDER" "$program"
