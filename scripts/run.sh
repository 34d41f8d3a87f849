#!/usr/bin/env bash
# Sets up what is missing, builds the program alone (no tests, benchmarks or
# kvc, so that a first start is quick) and starts Korvane Configurator.
# Arguments go to the program: scripts/run.sh examples/gallery.kvc
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" korvane-configurator
exec "$root/build/src/app/korvane-configurator" "$@"
