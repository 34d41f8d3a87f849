#!/usr/bin/env bash
# Makes data/screenshots/main-window.png, the window shown in the README and
# named by the AppStream data: examples/gallery.kvc opened from the command
# line and verified, on a virtual X server. Run it again whenever the window
# changes. Needs xvfb-run, xdotool and ImageMagick's import
# (apt-get install xvfb xauth xdotool imagemagick). The picture goes to the
# file given, if one is; KVC_BUILD names a build folder that holds the
# program already (the tests do so), else it is built first.
#
# Run as root, it starts the program in a network namespace of its own with
# one made-up address (192.168.1.20), so that the status line shows no
# address of this machine; nothing is sent either way (Verify only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
for tool in xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
build=${KVC_BUILD:-$root/build}
[ -n "${KVC_BUILD-}" ] || "$root/scripts/build.sh" korvane-configurator
output=$(realpath -m "${1:-$root/data/screenshots/main-window.png}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Verify saves the document first: a copy keeps the example untouched. The
# program gets settings and a state folder of its own, so that no recent
# file or unsaved text of the user's shows in the picture.
cp "$root/examples/gallery.kvc" "$work/"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data

shoot() {
    xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
        LC_ALL=C.UTF-8 "$1" "$2/gallery.kvc" &
        pid=$!
        window=$(timeout 30 xdotool search --sync --onlyvisible --name "^gallery.kvc \| Korvane Configurator\$" | head -n 1)
        [ -n "$window" ] || { echo "the window did not appear" >&2; kill "$pid"; exit 1; }
        xdotool windowfocus --sync "$window"
        xdotool key --clearmodifiers ctrl+r
        sleep 2
        import -window "$window" -define png:exclude-chunks=date,time -strip "$3"
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    ' shoot "$build/src/app/korvane-configurator" "$work" "$output"
}

if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    export -f shoot
    export root build work output
    unshare -n bash -c '
        ip link set lo up
        ip link add eth0 type veth peer name eth1
        ip address add 192.168.1.20/24 dev eth0
        ip link set eth0 up
        shoot'
else
    echo "$0: not root: the status line shows this machine's address" >&2
    shoot
fi
echo "wrote $output"
