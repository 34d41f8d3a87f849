#!/usr/bin/env bash
# Sets up what is missing, builds the program alone and starts Korvane
# Configurator. Arguments go to the program: scripts/run.sh examples/gallery.kvc
#
# Only the packages that building and running the program need are
# installed (scripts/install-deps.sh --program), and the build is the one
# that makes the program fastest from a fresh clone, in build-run/ of its
# own so that it leaves the test build (build/) alone: a unity build (each
# compiler run takes several sources, so Qt's headers are read a few times
# instead of once per file), without debug information, by Ninja when it is
# there, and with no tests, benchmarks or kvc.
#
# When nothing the program is built from changed since the last start (no
# file under src/, data/ or cmake/, no CMake file and no build or dependency
# script is newer than build-run/.run-stamp, and no folder there lost a
# file), it starts the program at once: no package check, no configure, no
# build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-run
program=$build/src/app/korvane-configurator
stamp=$build/.run-stamp
sources=(CMakeLists.txt cmake src data scripts/install-deps.sh scripts/run.sh)

if [ -x "$program" ] && [ -f "$stamp" ] &&
    [ -z "$(cd "$root" && find "${sources[@]}" -newer "$stamp" -print -quit)" ]; then
    exec "$program" "$@"
fi

# Stamped with the time before the build, so that a file changed while it
# ran makes the next start build again.
"$root/scripts/install-deps.sh" --program
mkdir -p "$build"
touch "$stamp.new"
options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
    -DKVC_DEBIAN_BUILD_FLAGS=OFF -DCMAKE_UNITY_BUILD=ON -DBUILD_TESTING=OFF)
command -v ccache >/dev/null && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The generator is chosen once, when the folder is first configured.
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    options+=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target korvane-configurator
mv "$stamp.new" "$stamp"
exec "$program" "$@"
