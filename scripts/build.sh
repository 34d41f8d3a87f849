#!/usr/bin/env bash
# Configures and builds the project in build/: every target, or only the
# targets named as arguments (scripts/build.sh korvane-configurator).
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build build -j "$(nproc)" "${targets[@]}"
