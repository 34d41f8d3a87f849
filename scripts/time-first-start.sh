#!/usr/bin/env bash
# Measures a first start as a newcomer has it: from `git clone` of COMMIT
# (HEAD by default) to the window on screen, through scripts/run.sh, on a
# virtual X server and with the compiler cache off (a fresh machine has an
# empty one). The packages must be installed already, so the time is that
# of cloning, configuring and compiling; it prints each part:
#
#   scripts/time-first-start.sh [COMMIT]
#
# Nothing is sent anywhere: the window only starts, and is then closed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
for tool in xvfb-run xdotool git; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state \
    XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache CCACHE_DISABLE=1
mkdir -p "$HOME"

start=$(date +%s.%N)
git clone -q --no-checkout "$root" "$work/clone"
git -C "$work/clone" checkout -q "$(git -C "$root" rev-parse "$commit")"
cloned=$(date +%s.%N)
# run.sh prints the build's lines, each stamped here with its time: the
# first tells when the package check and the configure were done. The
# window's title says it is up; its process is the one closed then.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    bash "$1/scripts/run.sh" 2>&1 | while IFS= read -r line; do
        printf "%s %s\n" "$(date +%s.%N)" "$line"
    done > "$2/run.log" &
    window=$(timeout 3600 xdotool search --sync --onlyvisible --name "Korvane Configurator" | head -n 1)
    date +%s.%N > "$2/window"
    pid=$(xdotool getwindowpid "$window")
    kill "$pid"
    wait
' measure "$work/clone" "$work"
shown=$(cat "$work/window")
first=$(awk 'NR == 1 { print $1 }' "$work/run.log")
compiles=$(grep -c 'Building CXX' "$work/run.log" || true)
awk -v a="$start" -v b="$cloned" -v f="${first:-$cloned}" -v c="$shown" -v n="$compiles" 'BEGIN {
    printf "clone %.1f s; package check and configure %.1f s; build (%d compiler runs) and start %.1f s; clone to window %.1f s\n",
        b - a, f - b, n, c - f, c - a }'
