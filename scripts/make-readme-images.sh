#!/usr/bin/env bash
# Remakes the README's pictures of the example configuration: the Routes dock
# (drawn by the real window under a virtual X server) and its routing graph
# (kvc routes --dot, laid out by Graphviz), in docs/ or the folder given.
# Builds what it runs first, unless KVC_BUILD names a build folder that
# holds them already (the tests do so).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
build=${KVC_BUILD:-build}
[ -n "${KVC_BUILD-}" ] || scripts/build.sh kvc routes_screenshot
example=examples/gallery.kvc
"$build/src/cli/kvc" routes --dot "$example" | dot -Tsvg -o "$out/routes-graph.svg"
xvfb-run -a -s "-screen 0 1400x900x24" \
    "$build/tools/routes_screenshot" "$example" "$out/routes-dock.png" "$out/routes-matrix.png"
echo "$out/routes-graph.svg $out/routes-dock.png $out/routes-matrix.png"
