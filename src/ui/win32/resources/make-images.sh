#!/usr/bin/env bash
# Makes the checked-in images of the Windows desktop program; run it again only to change them.
#   arrow_{left,right,up,down}.bmp  16 x 16, 1 bit per pixel: a solid black triangle on white,
#                                   for the direction pad's buttons
#   qv2_encoder.ico                 the program icon: an absolute encoder's code disc, 16 to 256 px
# Needs ImageMagick 6 (convert).
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The up arrow as a portable bitmap (1 = black): rows 4 to 10, two pixels wider on each row,
# centred on the 16-pixel grid. The other three are its rotations.
{
    echo "P1"
    echo "16 16"
    for ((y = 0; y < 16; y++)); do
        row=""
        for ((x = 0; x < 16; x++)); do
            half=$((y - 4))
            if ((y >= 4 && y <= 10 && x >= 7 - half && x <= 8 + half)); then row+="1 "; else row+="0 "; fi
        done
        echo "$row"
    done
} >"$work/up.pbm"

arrow() {  # name rotation
    convert "$work/up.pbm" -rotate "$2" -type bilevel "BMP3:arrow_$1.bmp"
}
arrow up 0
arrow right 90
arrow down 180
arrow left 270

# The icon: a code disc with three tracks (2, 4 and 8 segments, Gray-code offsets, a gap
# between them) and a hub, drawn at 256 px and scaled down.
ink='#1d3557'
paper='#eef2f7'
wedges() {  # radius segments offset_degrees: the dark segments as filled polygons
    awk -v r="$1" -v n="$2" -v off="$3" 'BEGIN {
        pi = atan2(0, -1); step = 360 / n
        for (s = 0; s < n; s += 2) {
            printf "polygon 128,128"
            for (a = 0; a <= step; a += step / 16) {
                t = (off + s * step + a - 90) * pi / 180
                printf " %.2f,%.2f", 128 + r * cos(t), 128 + r * sin(t)
            }
            printf "\n"
        }
    }'
}
{
    echo "fill $paper stroke $ink stroke-width 8 circle 128,128 128,8"
    echo "stroke none fill $ink"
    wedges 112 2 0
    echo "fill $paper circle 128,128 128,34"
    echo "fill $ink"
    wedges 88 4 45
    echo "fill $paper circle 128,128 128,58"
    echo "fill $ink"
    wedges 64 8 22.5
    echo "fill $paper circle 128,128 128,82"
    echo "fill $ink circle 128,128 128,106"
    echo "fill $paper circle 128,128 128,120"
} >"$work/disc.mvg"
convert -size 256x256 xc:none -draw "$(cat "$work/disc.mvg")" "$work/disc.png"
convert "$work/disc.png" -depth 8 -define icon:auto-resize=256,64,48,32,24,16 qv2_encoder.ico
