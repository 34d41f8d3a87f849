#!/bin/sh
# Unsaved text in the real program on a virtual X server, as a user meets it:
#   - typed, the program killed with SIGKILL, started again: Restore brings
#     the text back and Save writes it byte for byte;
#   - typed, Quit at once, started again, Restore;
#   - typed, SIGTERM at once (before the journal's own delay): the program
#     ends with status 0, and the text is restored on the next start;
#   - typed, New, Restore at once.
# Each case has a journal of its own (XDG_STATE_HOME). Needs xvfb-run (xvfb,
# xauth) and xdotool.
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
    program=$1
    work=$2
    failures=0
    fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

    # Starts the program on a document and waits for its window; sets pid
    # and window.
    start() {
        "$program" "$1" &
        pid=$!
        title=$(basename "$1" | sed "s/[.]/\\\\&/g")
        window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title \\| Korvane Configurator\$" 2>/dev/null | head -n 1)
        if [ -z "$window" ]; then
            fail "no window for $1"
            kill -9 "$pid" 2>/dev/null
            return 1
        fi
        # No window manager runs here: give the window the focus directly.
        xdotool windowfocus --sync "$window"
        sleep 0.3
    }
    keys() { xdotool key --clearmodifiers "$@"; sleep 0.3; }
    typed() {
        xdotool type --delay 20 "2->t1:3"
        xdotool key Return
        xdotool type --delay 20 "3<-t1:2@Play"
        xdotool key Return
        sleep 0.3
    }
    # Starts the program on the document again, restores what the journal
    # offers, saves and quits; then the file must hold the typed text.
    restoreAndCompare() {
        start "$1" || return
        keys alt+r
        keys ctrl+s
        keys ctrl+q
        wait "$pid"
        expected=$(printf "2->t1:3\n3<-t1:2@Play\n# start\nx" | od -c)
        actual=$( (cat "$1"; printf x) | od -c)
        if [ "$actual" = "$expected" ]; then
            echo "$2: text restored byte for byte"
        else
            fail "$2: the file holds"; cat "$1"
        fi
    }
    fresh() {
        export XDG_STATE_HOME="$work/$1-state"
        printf "# start\n" > "$work/$1.kvc"
    }

    fresh kill
    if start "$work/kill.kvc"; then
        typed
        sleep 3
        kill -9 "$pid"; wait "$pid" 2>/dev/null
        restoreAndCompare "$work/kill.kvc" "SIGKILL"
    fi

    fresh quit
    if start "$work/quit.kvc"; then
        typed
        keys ctrl+q
        wait "$pid"; status=$?
        [ "$status" -eq 0 ] || fail "Quit ended with status $status"
        restoreAndCompare "$work/quit.kvc" "Quit"
    fi

    fresh term
    if start "$work/term.kvc"; then
        typed
        kill -TERM "$pid"
        wait "$pid"; status=$?
        [ "$status" -eq 0 ] || fail "SIGTERM ended the program with status $status"
        restoreAndCompare "$work/term.kvc" "SIGTERM"
    fi

    fresh new
    if start "$work/new.kvc"; then
        typed
        keys ctrl+n
        keys alt+r
        keys ctrl+s
        keys ctrl+q
        wait "$pid"
        expected=$(printf "2->t1:3\n3<-t1:2@Play\n# start\n" | od -c)
        if [ "$(od -c < "$work/new.kvc")" = "$expected" ]; then
            echo "New: text restored byte for byte"
        else
            fail "New: the file holds"; cat "$work/new.kvc"
        fi
    fi
    exit $((failures > 0))
' journal "$program" "$work"
