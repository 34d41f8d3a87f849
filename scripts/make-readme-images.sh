#!/usr/bin/env bash
# Remakes the README's pictures of the example configuration: the Routes dock
# (drawn by the real window under a virtual X server) and its routing graph
# (kvc routes --dot, laid out by Graphviz). Builds what it runs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh kvc routes_screenshot
example=examples/gallery.kvc
build/src/cli/kvc routes --dot "$example" | dot -Tsvg -o docs/routes-graph.svg
xvfb-run -a -s "-screen 0 1400x900x24" \
    build/tools/routes_screenshot "$example" docs/routes-dock.png docs/routes-matrix.png
echo "docs/routes-graph.svg docs/routes-dock.png docs/routes-matrix.png"
