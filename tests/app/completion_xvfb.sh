#!/bin/sh
# The completion list of the real program on a virtual X server, with real
# keys: the list opened by typing, then a menu or command chosen by the
# keyboard while it is open, then more typing. Each time the list must be
# gone once the command is done, and every typed character must reach the
# text; the file saved at the end holds exactly what was typed and chosen.
#   - "3<-", Alt+S, Down, Down, Return (Sensors > t3), then ":2";
#   - "4<-t1:3@", Alt+A, Return (Actions > Play, the cursor between its
#     brackets), then "0";
#   - "5<-", Ctrl+Z (Undo takes the typed piece back), then "6";
#   - "7<-", Ctrl+L, "1", Return (Go to Line 1 in its dialog), then "#".
# Whether the list shows is told by the program's visible windows: the main
# window alone, or it and the list. Needs xvfb-run (xvfb, xauth) and xdotool.
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
    program=$1
    work=$2
    export XDG_STATE_HOME="$work/state"
    failures=0
    fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

    printf "# start\n" > "$work/typed.kvc"
    "$program" "$work/typed.kvc" &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible \
                 --name "^typed\\.kvc \\| Korvane Configurator\$" 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
        echo "FAIL: no window for typed.kvc"
        kill -9 "$pid" 2>/dev/null
        exit 1
    fi
    # No window manager runs here: give the window the focus directly.
    xdotool windowfocus --sync "$window"
    sleep 0.3

    keys() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
    type() { xdotool type --delay 40 "$1"; sleep 0.4; }
    shown() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
    # $1: what was done; $2: how many windows of the program should show.
    expect() {
        count=$(shown)
        if [ "$count" -eq "$2" ]; then
            echo "$1: $count visible window(s)"
        else
            fail "$1: $count visible windows, not $2"
        fi
    }

    keys ctrl+End
    type "3<-"
    expect "3<- typed, the list open" 2
    keys alt+s
    keys Down Down Return
    expect "Sensors > t3 chosen" 1
    type ":2"
    keys Return

    type "4<-t1:3@"
    expect "4<-t1:3@ typed, the list open" 2
    keys alt+a
    keys Return
    expect "Actions > Play chosen" 1
    type "0"
    keys End Return

    type "5<-"
    expect "5<- typed, the list open" 2
    keys ctrl+z
    expect "Undo" 1
    type "6"

    type "7<-"
    expect "7<- typed, the list open" 2
    keys ctrl+l
    expect "Go to Line asks" 2
    keys 1 Return
    expect "Go to Line done" 1
    # Without a window manager the focus does not come back by itself from
    # a dialog that closed.
    xdotool windowfocus --sync "$window"
    type "#"

    keys ctrl+s
    keys ctrl+q
    wait "$pid"; status=$?
    [ "$status" -eq 0 ] || fail "Quit ended with status $status"
    expected=$(printf "## start\n3<-t3:2\n4<-t1:3@Play[0]\n67<-" | od -c)
    if [ "$(od -c < "$work/typed.kvc")" = "$expected" ]; then
        echo "every typed character and chosen name is in the saved text"
    else
        fail "the saved text is"; cat "$work/typed.kvc"
    fi
    exit $((failures > 0))
' completion "$program" "$work"
