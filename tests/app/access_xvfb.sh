#!/bin/sh
# The real program as a screen reader and a keyboard user meet it, through
# the AT-SPI bus (access_atspi.py), with every dock open and two message
# bars showing (text kept from a killed run, and a backup left by a cut
# save): no object without a name, F6 and Shift+F6 through every pane, and
# the window's and the editor's room at 800x600, 640x480 and a scale factor
# of 2 on 1280x900.
# Usage: access_xvfb.sh PROGRAM [SCREENSHOT-FOLDER]; ACCESS_CASES may name
# some of the cases (small smaller scaled usual).
# Needs xvfb-run (xvfb, xauth), xdotool, dbus-run-session (dbus), at-spi2-core
# and python3-pyatspi; without them it is skipped (status 77).
set -u
program=$1
pictures=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
for tool in xvfb-run xdotool dbus-run-session; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: no $tool"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: no at-spi2-core"; exit 77; }
"$python" -c "import pyatspi" 2>/dev/null || { echo "SKIP: no python3-pyatspi"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
document=$work/venue.kvc
# Line 4 names a sensor that does not exist: the Problems list has a row.
printf "# start\n2->t1:3\n3<-t1:2@Play\n4->zz:5\n" > "$document"

# Text typed and the program killed: the next start offers it back.
export XDG_STATE_HOME="$work/state"
# Other tests may start virtual X servers at the same moment: this one looks
# for a free display number from a place of its own.
display=$((200 + $$ % 500))
xvfb-run -a -n "$display" -s "-screen 0 1280x900x24" sh -c '
    "$1" "$2" &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "Korvane Configurator" | head -n 1)
    [ -n "$window" ] || { echo "FAIL: no window for the journal"; kill -9 $pid; exit 1; }
    # Typed until the journal keeps it: keys sent while the window is still
    # settling after its first paint may go nowhere.
    for attempt in 1 2 3; do
        xdotool windowfocus --sync "$window"
        sleep 0.5
        xdotool key ctrl+End
        xdotool type --delay 20 "# typed"
        for wait in 1 2 3 4 5 6 7 8 9 10; do
            [ -n "$(ls "$XDG_STATE_HOME"/korvane-configurator/journal 2>/dev/null)" ] && break 2
            sleep 0.5
        done
    done
    kill -9 $pid
    wait $pid 2>/dev/null
    exit 0
' journal "$program" "$document" || exit 1
[ -n "$(ls "$XDG_STATE_HOME"/korvane-configurator/journal 2>/dev/null)" ] \
    || { echo "FAIL: the killed run kept no text"; exit 1; }
# A save cut off half way left the old text beside the file.
old="# old text"
printf "KVC backup 1\ndocument %s\nsize %d\n\n%s\n" "$document" $((${#old} + 1)) "$old" \
    > "$document.backup-a1B2c3"

failures=0
cases=${ACCESS_CASES:-small smaller scaled usual}
run() {
    name=$1 screen=$2 scale=$3
    shift 3
    case " $cases " in *" $name "*) ;; *) return ;; esac
    echo "== $name: screen $screen, scale factor $scale"
    # The bus launcher writes the accessibility bus's address on the root
    # window, where Qt finds it at start and joins the bus at once. Xvfb
    # wipes the root window whenever its last client leaves, which it does
    # between the launcher and the program: -noreset keeps the address.
    # Without it Qt asks the session bus instead and, when that answer
    # comes after its bridge has started, never joins the bus ("Error in
    # contacting registry: Not connected to D-Bus server").
    for attempt in 1 2 3; do
        rm -rf "$work/state-$name"
        cp -a "$work/state" "$work/state-$name"
        XDG_STATE_HOME="$work/state-$name" QT_SCALE_FACTOR=$scale \
            xvfb-run -a -n "$display" -s "-screen 0 ${screen}x24 -noreset" \
            dbus-run-session -- "$python" "$here/access_atspi.py" --program "$program" \
            --document "$document" --screen "$screen" "$@"
        status=$?
        [ "$status" -eq 2 ] || break
    done
    case $status in
    0) ;;
    3)
        # Only a machine whose D-Bus session cannot start the accessibility
        # bus (no at-spi-bus-launcher service) is no verdict on the window.
        echo "SKIP: dbus-run-session gives no accessibility bus (org.a11y.Bus) here"
        exit 77
        ;;
    2) echo "FAIL: $name: the window never showed on a working accessibility bus"
       failures=$((failures + 1)) ;;
    *) echo "FAIL: $name"; failures=$((failures + 1)) ;;
    esac
}

# The docks opened from their menu entries at 800x600, and by their keys
# (Alt+3, Alt+4, Alt+5) on the smaller screens.
if [ -n "$pictures" ]; then
    run small 800x600 1 --checks names,f6,geometry --screenshot "$pictures/window-800x600.png"
else
    run small 800x600 1 --checks names,f6,geometry
fi
# On the two smaller screens the console folds to its newest line, the
# bars take one line each, the toolbar's buttons join the menu row and the
# docks show only their thin tabs: the editor keeps half the height and 60
# columns, and the window stays on the screen, at a scale factor of 2 too
# (576x450 in the program's pixels).
run smaller 640x480 1 --checks names,geometry --keys
run scaled 1280x900 2 --checks geometry,names --keys
# The usual screen, nothing crowding the window (no text kept, no backup,
# no dock): the window keeps its usual size and layout, the toolbar its own
# row.
printf "# start\n2->t1:3\n" > "$work/plain.kvc"
mkdir -p "$work/state-plain"
case " $cases " in *" usual "*)
    echo "== usual: screen 1280x1024, nothing crowded"
    XDG_STATE_HOME="$work/state-plain" \
        xvfb-run -a -n "$display" -s "-screen 0 1280x1024x24 -noreset" \
        dbus-run-session -- "$python" "$here/access_atspi.py" --program "$program" \
        --document "$work/plain.kvc" --screen 1280x1024 --checks geometry,names --plain \
        || { echo "FAIL: usual"; failures=$((failures + 1)); }
    ;;
esac
exit $((failures > 0))
