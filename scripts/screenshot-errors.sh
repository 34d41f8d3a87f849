#!/bin/sh
# Draws the window with a configuration holding an error, after Verify, on
# a virtual X server: errors-light.png and errors-dark.png in the folder
# given (the current one by default). Builds what it runs first, unless
# KVC_BUILD names a build folder that holds it already.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KVC_BUILD:-$here/build}
[ -n "${KVC_BUILD-}" ] || "$here/scripts/build.sh" screenshot_errors
out=${1:-.}
program="$build/bench/screenshot_errors"
xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$out/errors-light.png"
xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$out/errors-dark.png" dark
