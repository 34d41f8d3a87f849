#!/usr/bin/env bash
# Sets up what is missing, builds the program alone (no tests, benchmarks or
# kvc, so that a first start is quick) and starts Korvane Configurator.
# Arguments go to the program: scripts/run.sh examples/gallery.kvc
#
# When nothing the program is built from changed since the last start (no
# file under src/, data/ or cmake/, no CMake file and no build or dependency
# script is newer than build/.run-stamp, and no folder there lost a file),
# it starts the program at once: no package check, no configure, no build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/src/app/korvane-configurator
stamp=$root/build/.run-stamp
sources=(CMakeLists.txt cmake src data scripts/install-deps.sh scripts/build.sh)

if [ -x "$program" ] && [ -f "$stamp" ] &&
    [ -z "$(cd "$root" && find "${sources[@]}" -newer "$stamp" -print -quit)" ]; then
    exec "$program" "$@"
fi

# Stamped with the time before the build, so that a file changed while it
# ran makes the next start build again.
"$root/scripts/install-deps.sh"
mkdir -p "$root/build"
touch "$stamp.new"
"$root/scripts/build.sh" korvane-configurator
mv "$stamp.new" "$stamp"
exec "$program" "$@"
