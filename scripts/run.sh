#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Korvane Configurator.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/src/app/korvane-configurator "$@"
