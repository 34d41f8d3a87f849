#!/bin/sh
# Unsaved text in the real program on a virtual X server, as a user meets it:
#   - typed, the program killed with SIGKILL, started again: Restore brings
#     the text back and Save writes it byte for byte;
#   - typed, Quit at once, started again, Restore;
#   - typed, SIGTERM at once (before the journal's own delay): the program
#     ends with status 0, and the text is restored on the next start;
#   - typed, New, Restore at once (Alt+T, the put-aside bar's key);
#   - typed, SIGKILL, then another program changes the file in place,
#     renames a new version over it, or deletes it; started again (on the
#     document, or with no document for the deleted one): Restore (Alt+R)
#     and Save write the restored text, and the other program's version is
#     in the journal first (none for the deleted file, none when nothing
#     changed);
#   - typed, SIGKILL, and a backup left beside the file by a cut save:
#     started again, two bars show; Alt+R restores the kept text and Alt+O
#     the backup (which puts the kept text aside), each its own bar's.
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
        if [ -n "$1" ]; then
            "$program" "$1" &
            pid=$!
            title=$(basename "$1" | sed "s/[.]/\\\\&/g")
        else
            "$program" &
            pid=$!
            title=Untitled
        fi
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
    # Starts the program on the document again (with no document when a
    # third argument says so), restores what the journal offers, saves and
    # quits; then the file must hold the typed text.
    restoreAndCompare() {
        if [ "${3:-}" = empty ]; then start "" || return; else start "$1" || return; fi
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
        keys alt+t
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
    # What the journal of this case holds of the kind "disk", one text a line.
    diskEntries() {
        for entry in "$XDG_STATE_HOME"/korvane-configurator/journal/*.entry; do
            [ -f "$entry" ] || continue
            grep -q "^kind disk\$" "$entry" && sed "1,/^\$/d" "$entry"
        done
    }
    typedAndKilled() {
        fresh "$1"
        start "$work/$1.kvc" || return 1
        typed
        sleep 3
        kill -9 "$pid"; wait "$pid" 2>/dev/null
        return 0
    }

    if typedAndKilled kill2; then
        restoreAndCompare "$work/kill2.kvc" "unchanged file"
        [ -z "$(diskEntries)" ] || fail "unchanged file: a disk version was kept: $(diskEntries)"
    fi

    if typedAndKilled changed; then
        printf "# theirs\n" > "$work/changed.kvc"
        restoreAndCompare "$work/changed.kvc" "file changed in place"
        [ "$(diskEntries)" = "# theirs" ] || fail "changed: the journal holds \"$(diskEntries)\""
    fi

    if typedAndKilled replaced; then
        printf "# theirs, renamed over\n" > "$work/replaced.kvc.new"
        mv "$work/replaced.kvc.new" "$work/replaced.kvc"
        restoreAndCompare "$work/replaced.kvc" "file renamed over"
        [ "$(diskEntries)" = "# theirs, renamed over" ] || fail "replaced: the journal holds \"$(diskEntries)\""
    fi

    if typedAndKilled deleted; then
        rm "$work/deleted.kvc"
        restoreAndCompare "$work/deleted.kvc" "file deleted" empty
        [ -z "$(diskEntries)" ] || fail "deleted: a disk version was kept: $(diskEntries)"
    fi

    if typedAndKilled twobars; then
        # A save cut off half way left the old text beside the file, under
        # the header that names the document.
        old="# old text"
        printf "KVC backup 1\ndocument %s\nsize %d\n\n%s\n" "$work/twobars.kvc" $((${#old} + 1)) "$old" \
            > "$work/twobars.kvc.backup-a1B2c3"
        if start "$work/twobars.kvc"; then
            keys alt+r
            keys alt+o
            keys ctrl+s
            keys ctrl+q
            wait "$pid"
            if [ "$(cat "$work/twobars.kvc")" = "$old" ]; then
                echo "two bars: Alt+R and Alt+O each pressed their own button"
            else
                fail "two bars: the file holds"; cat "$work/twobars.kvc"
            fi
            grep -l "^kind aside\$" "$XDG_STATE_HOME"/korvane-configurator/journal/*.entry >/dev/null 2>&1 \
                || fail "two bars: the restored text was not put aside by restoring the backup"
            [ ! -e "$work/twobars.kvc.backup-a1B2c3" ] || fail "two bars: the backup is still there after the save"
        fi
    fi
    exit $((failures > 0))
' journal "$program" "$work"
