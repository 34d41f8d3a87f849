#!/usr/bin/env bash
# Sets up what is missing, builds the program alone (no tests, benchmarks or
# kvc, so that a first start is quick) and starts Korvane Configurator.
# Arguments go to the program: scripts/run.sh examples/gallery.kvc
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh korvane-configurator
exec build/src/app/korvane-configurator "$@"
