#!/bin/sh
# Draws the small images of the built-in pages (menu tabs and edges,
# pointers and icons) into web/templates/pages/img with ImageMagick.
# The results are committed; run again only to change a picture.
set -e
out=${1:-$(dirname "$0")/../web/templates/pages/img}
mkdir -p "$out"
c() { convert "$@"; }
# Menu tabs: the slice is the tab's background, sel0/1/2 the edge between
# two tabs (1: a current tab begins, 2: a current tab ends).
for set in main sub; do
  if [ $set = main ]; then h=24; on='#2b5d8a'; off='#dfe7ef'; else h=18; on='#4f7fab'; off='#eef2f6'; fi
  c -size 1x$h xc:"$off" "$out/${set}_slice1.gif"
  c -size 1x$h xc:"$on" "$out/${set}_slice2.gif"
  c -size 6x$h xc:"$off" -fill '#9fb3c6' -draw "line 3,0 3,$h" "$out/${set}_sel0.gif"
  c -size 6x$h gradient:"$off"-"$on" -rotate 90 "$out/${set}_sel1.gif"
  c -size 6x$h gradient:"$on"-"$off" -rotate 90 "$out/${set}_sel2.gif"
done
c -size 8x24 xc:'#dfe7ef' -fill '#9fb3c6' -draw 'line 7,0 7,24' "$out/tab_end.gif"
c -size 8x24 xc:'#2b5d8a' -fill '#1d3f5e' -draw 'line 7,0 7,24' "$out/sel_tab_end.gif"
c -size 7x8 xc:none -fill '#2b5d8a' -draw 'polygon 0,0 6,4 0,8' "$out/pointer.png"
c -size 12x12 xc:white -stroke '#b02020' -strokewidth 2 -draw 'line 2,2 10,10' -draw 'line 10,2 2,10' "$out/delete.gif"
c -size 12x12 xc:white -stroke '#2b5d8a' -strokewidth 2 -draw 'line 2,10 9,3' \
  -strokewidth 1 -draw 'line 1,11 3,11' "$out/edit.gif"
c -size 16x16 xc:none -fill '#2b5d8a' -draw 'polygon 2,6 6,6 10,2 10,14 6,10 2,10' \
  -stroke '#2b5d8a' -fill none -draw 'arc 9,4 15,12 -60,60' "$out/speaker.png"
c -size 16x16 xc:none -fill '#f4f0d8' -stroke '#8a7a2b' -draw 'rectangle 1,2 14,12' \
  -fill '#c0392b' -stroke none -draw 'circle 11,11 11,14' "$out/certificate.png"
c -size 48x48 xc:'#d5dde5' -fill '#8798a8' -draw 'circle 24,18 24,27' -draw 'ellipse 24,48 16,14 180,360' \
  -quality 85 "$out/default_avatar.jpg"
# The call-log icons: call the number back, store the caller in the
# address book.
c -size 16x16 xc:none -fill '#2b8a3e' -draw 'roundrectangle 1,1 14,14 3,3' \
  -stroke white -strokewidth 2 -draw 'line 4,11 11,4' -draw 'line 3,9 6,12' -draw 'line 9,3 12,6' \
  "$out/call.png"
c -size 16x16 xc:none -fill '#2b5d8a' -draw 'rectangle 1,1 14,14' -fill white \
  -draw 'rectangle 4,2 11,6' -draw 'rectangle 3,9 12,14' "$out/save.png"
c -size 12x12 xc:white -fill none -stroke '#2b5d8a' -draw 'rectangle 1,1 7,7' \
  -draw 'rectangle 4,4 10,10' "$out/copy.gif"
c -size 45x20 xc:none "$out/button_transparent.png"
