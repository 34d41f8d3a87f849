#!/bin/sh
# The README's picture scripts still run against today's programs: each
# picture comes out at its size and holds a drawn window (many colours, not
# a blank screen), and the routing graph is an SVG with the example's
# devices and edges. Nothing lands in the source tree: every picture goes to
# a folder of the test's own.
#
#   pictures_xvfb.sh SOURCE-DIR BUILD-DIR
set -eu
source=$1
export KVC_BUILD=$2
for tool in xvfb-run xdotool import identify dot; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$source/scripts/screenshot.sh" "$out/main-window.png" || fail "screenshot.sh"
bash "$source/scripts/make-readme-images.sh" "$out" || fail "make-readme-images.sh"
sh "$source/scripts/screenshot-errors.sh" "$out" || fail "screenshot-errors.sh"

# picture SIZE: the file exists as a PNG of that size, with a window in it
picture() {
    file=$out/$1
    [ -s "$file" ] || fail "$1 was not made"
    got=$(identify -format '%m %wx%h' "$file") || fail "$1 is no picture"
    [ "$got" = "PNG $2" ] || fail "$1 is '$got', not 'PNG $2'"
    colours=$(identify -format '%k' "$file")
    [ "$colours" -ge 64 ] || fail "$1 has $colours colours: nothing drawn"
    echo "ok $1: $got, $colours colours"
}
picture main-window.png 800x600
picture routes-dock.png 1280x720
picture routes-matrix.png 1280x720
picture errors-light.png 800x600
picture errors-dark.png 800x600

svg=$out/routes-graph.svg
grep -q '<svg' "$svg" || fail "routes-graph.svg is no SVG"
grep -q '<title>d2&#45;&gt;d3</title>' "$svg" || fail "routes-graph.svg lacks the edge from device 2 to 3"
echo "ok routes-graph.svg"
