#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
# Tests bind UDP receivers on loopback addresses of their own: run them one
# after another so that no two share a port.
LC_ALL=C.UTF-8 ctest --output-on-failure
