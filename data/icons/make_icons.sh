#!/bin/sh
# Draws the desktop icons of the hicolor theme from the window icon's pencil
# sketch (src/img/sketch.awk) on a sheet of paper with rounded corners:
#   hicolor/scalable/apps/org.korvane.Configurator.svg
#   hicolor/NxN/apps/org.korvane.Configurator.png   N = 16 ... 512
# Small sizes get thicker strokes, or the sketch would fade to grey. The
# icons are committed; run this (ImageMagick) only to redraw them.
set -eu
cd "$(dirname "$0")"
id=org.korvane.Configurator
sketch=$(awk -f ../../src/img/sketch.awk)

# The paper: 446 x 446 like the sketch, a thin grey edge, nothing outside.
paper='fill white stroke "#8c8c8c" stroke-width 5 roundrectangle 9,9 437,437 48,48'

mkdir -p hicolor/scalable/apps
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<svg xmlns="http://www.w3.org/2000/svg" width="446" height="446" viewBox="0 0 446 446">'
    echo '  <rect x="9" y="9" width="428" height="428" rx="48" fill="#ffffff" stroke="#8c8c8c" stroke-width="5"/>'
    echo '  <g fill="none" stroke-linecap="round" stroke-linejoin="round">'
    printf '%s\n' "$sketch" | sed -E \
        "s#^stroke-width ([0-9.]+) stroke \"([^\"]+)\" path '([^']*)'\$#    <path stroke-width=\"\\1\" stroke=\"\\2\" d=\"\\3\"/>#"
    echo '  </g>'
    echo '</svg>'
} > hicolor/scalable/apps/$id.svg

for size in 16 22 24 32 48 64 128 256 512; do
    # Stroke widths grow as the icon shrinks, up to four times.
    scale=$(awk -v s="$size" 'BEGIN { k = 446 / s / 3.5; if (k < 1) k = 1; if (k > 4) k = 4; print k }')
    strokes=$(printf '%s\n' "$sketch" | awk -v k="$scale" '{ $2 = $2 * k; print }')
    mkdir -p hicolor/${size}x${size}/apps
    convert -size 446x446 xc:none -draw "$paper" \
        -fill none -stroke black \
        -draw "stroke-linecap round stroke-linejoin round $strokes" \
        -filter Lanczos -resize ${size}x${size} \
        -define png:exclude-chunks=date,time -strip -depth 8 \
        PNG32:hicolor/${size}x${size}/apps/$id.png
done
