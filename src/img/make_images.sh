#!/bin/sh
# Draws the program's three images with ImageMagick:
#   icon.jpg        window icon: a pencil sketch of three devices passing
#                   sensor values around, 446 x 446, progressive greyscale JPEG
#   check_icon.png  toolbar Verify: check mark in a circle, 512 x 512 RGBA
#   arrow_icon.png  toolbar Upload: upward arrow in a circle, 512 x 512 RGBA
# The images are committed; run this only to redraw them (awk's random
# numbers differ between awk implementations, so the sketch's wobble may too).
set -eu
cd "$(dirname "$0")"

# Toolbar icons: thick strokes with round ends, so that they still read at
# 16 to 24 pixels.
ring="circle 256,256 256,34"
convert -size 512x512 xc:none -fill none -stroke black -strokewidth 44 \
    -draw "$ring" \
    -strokewidth 60 -draw "stroke-linecap round stroke-linejoin round polyline 144,266 222,344 370,176" \
    -depth 8 PNG32:check_icon.png
convert -size 512x512 xc:none -fill none -stroke black -strokewidth 44 \
    -draw "$ring" \
    -strokewidth 60 -draw "stroke-linecap round stroke-linejoin round line 256,392 256,140" \
    -draw "stroke-linecap round stroke-linejoin round polyline 160,228 256,132 352,228" \
    -depth 8 PNG32:arrow_icon.png

# The sketch: every stroke is a slightly wobbling polyline drawn twice, once
# firm and once light and a little off, as a pencil goes over a line again.
sketch=$(awk -f sketch.awk)

convert -size 446x446 xc:white -fill none -stroke black \
    -draw "stroke-linecap round stroke-linejoin round $sketch" \
    -colorspace Gray -type Grayscale -depth 8 -interlace JPEG -quality 88 \
    JPEG:icon.jpg
