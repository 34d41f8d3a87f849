#!/bin/sh
# The real program's main window destroyed by another X client
# (XDestroyWindow, as xdotool windowclose does it) ends the program as a
# close does, with status 0, instead of leaving it running with no window.
# Once untitled, once with a document open. Needs xvfb-run (xvfb, xauth)
# and xdotool.
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '2->t1:3\n3<-t1:2@Play\n' > "$work/routes.kvc"

xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    program=$1
    work=$2
    failures=0
    check() {
        title=$1; shift
        "$program" "$@" &
        pid=$!
        window=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" | head -n 1)
        if [ -z "$window" ]; then
            echo "FAIL: no window titled \"$title\" appeared"
            kill "$pid" 2>/dev/null; wait "$pid"
            failures=$((failures + 1))
            return
        fi
        sleep 0.5
        xdotool windowclose "$window"
        # Ten seconds to end; a program that runs on is killed and fails.
        waited=0
        while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 100 ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "FAIL: still running 10 s after its window \"$title\" was destroyed"
            kill -9 "$pid"; wait "$pid"
            failures=$((failures + 1))
            return
        fi
        wait "$pid"
        status=$?
        if [ "$status" -ne 0 ]; then
            echo "FAIL: ended with status $status after its window \"$title\" was destroyed"
            failures=$((failures + 1))
            return
        fi
        echo "window \"$title\" destroyed: ended with status 0 after $((waited * 100)) ms"
    }
    check "^Untitled | Korvane Configurator\$"
    check "^routes.kvc | Korvane Configurator\$" "$work/routes.kvc"
    exit $((failures > 0))
' destroyed "$program" "$work"
