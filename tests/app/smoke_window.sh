#!/bin/sh
# Starts the real program on a virtual X server, waits for its window to
# appear under the title of an untitled document, quits it with Ctrl+Q and
# expects exit status 0. Needs xvfb-run (xvfb, xauth) and xdotool.
set -u
program=$1

exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    "$1" &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^Untitled \| Korvane Configurator$" | head -n 1)
    if [ -z "$window" ]; then
        echo "no window titled \"Untitled | Korvane Configurator\" appeared"
        kill "$pid" 2>/dev/null
        exit 1
    fi
    # No window manager runs here: give the window the focus directly.
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers ctrl+q
    wait "$pid"
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "korvane-configurator ended with status $status"
        exit 1
    fi
    echo "window appeared and closed with status 0"
' smoke "$program"
