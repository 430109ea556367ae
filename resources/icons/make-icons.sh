#!/bin/sh
# SPDX-License-Identifier: MIT
# Draws the program's icon at 16, 32, 48 and 64 px: a black screen, a green grid, a white wave.
# Needs ImageMagick; the PNGs it writes are committed, so a build never runs this.
set -e
cd "$(dirname "$0")"
for s in 16 32 48 64; do
  grid="" ; n=4
  i=1; while [ $i -lt $n ]; do
    p=$(( s * i / n ))
    grid="$grid line $p,1 $p,$((s-2)) line 1,$p $((s-2)),$p"
    i=$((i+1))
  done
  wave=""; x=1
  while [ $x -le $((s-2)) ]; do
    y=$(awk -v x=$x -v s=$s 'BEGIN{printf "%d", s/2 - (s*0.32)*sin(2*3.14159265*(x-1)/(s-3))}')
    wave="$wave $x,$y"
    x=$((x+1))
  done
  w=1; [ $s -ge 48 ] && w=2
  convert -size ${s}x${s} xc:none \
    -fill black -stroke '#4060ff' -strokewidth 1 -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $((s/8)),$((s/8))" \
    -stroke '#006400' -draw "$grid" \
    -stroke '#64e600' -draw "line 1,$((s/2)) $((s-2)),$((s/2))" \
    -fill none -stroke white -strokewidth $w -draw "polyline $wave" \
    -define png:color-type=6 dso-scope-$s.png
done
