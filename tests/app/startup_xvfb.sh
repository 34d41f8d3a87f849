#!/bin/sh
# Starts the real program on a virtual 1280x900 screen, as a user or a desktop
# launcher would:
#   - with a document on the command line, behind one of Qt's own options and
#     before an argument that is ignored: the window opens under the
#     document's title, 800x600;
#   - with a file that does not exist: an untitled window with a critical box;
#   - at QT_SCALE_FACTOR=2: the whole window lies on the screen.
# Needs xvfb-run (xvfb, xauth) and xdotool.
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '2->t1:3\n3<-t1:2@Play\n' > "$work/routes.kvc"

xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
    program=$1
    work=$2
    failures=0
    fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

    # Starts the program with the given arguments, waits for a window with
    # the given title, prints its geometry as "X Y WIDTH HEIGHT" and the
    # number of its visible windows, then ends it.
    run() {
        # The title as a regular expression: its "|" and "." taken literally.
        title=$(printf "%s" "$1" | sed "s/[|.]/\\\\&/g"); shift
        "$program" "$@" &
        pid=$!
        window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
        if [ -z "$window" ]; then
            echo none
            kill "$pid" 2>/dev/null; wait "$pid"
            return
        fi
        sleep 0.5
        eval "$(xdotool getwindowgeometry --shell "$window")"
        windows=$(xdotool search --onlyvisible --pid "$pid" --name "Korvane Configurator" 2>/dev/null | wc -l)
        echo "$X $Y $WIDTH $HEIGHT $windows"
        kill "$pid" 2>/dev/null; wait "$pid"
    }

    set -- $(run "routes.kvc | Korvane Configurator" -reverse "$work/routes.kvc" ignored.kvc)
    if [ "$1" = none ]; then
        fail "the document named on the command line did not open"
    else
        [ "$3x$4" = 800x600 ] || fail "window is $3x$4, not 800x600"
        echo "document opened: window $3x$4 at $1,$2"
    fi

    # The untitled window and the critical box are both titled windows of the
    # program: the box shows the application name.
    set -- $(run "Untitled | Korvane Configurator" "$work/missing.kvc")
    if [ "$1" = none ]; then
        fail "no untitled window after a failed open"
    else
        if [ "$5" -ge 2 ]; then
            echo "missing file: untitled window and critical box"
        else
            fail "no critical box beside the untitled window"
        fi
    fi

    set -- $(QT_SCALE_FACTOR=2 run "Untitled | Korvane Configurator")
    if [ "$1" = none ]; then
        fail "no window at QT_SCALE_FACTOR=2"
    else
        [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ $(($1 + $3)) -le 1280 ] && [ $(($2 + $4)) -le 900 ] ||
            fail "at QT_SCALE_FACTOR=2 the window $3x$4 at $1,$2 leaves the 1280x900 screen"
        echo "QT_SCALE_FACTOR=2: window $3x$4 at $1,$2"
    fi
    exit $((failures > 0))
' startup "$program" "$work"
