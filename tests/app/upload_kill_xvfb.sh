#!/bin/sh
# The real program, killed in the middle of an upload: SIGKILL, then SIGTERM,
# of the window while its upload process programs the devices; then SIGKILL,
# SIGQUIT and SIGUSR1 to the window's whole process group, as Ctrl+\ in its
# terminal or a session manager would send them, which the upload process,
# in a session of its own, never receives. Each device must get its whole
# sequence or nothing at all, and standard error must say which devices
# were programmed.
#
# Everything runs in a network namespace of its own whose only interface is
# loopback, with the X server started inside it; the window's network is
# 127.0.5. (the first address given to lo there), and `kvc listen` stands in
# for devices 2-6 on 127.0.5.2-6:12000. Needs root (for unshare -n), ip,
# xvfb-run, xauth and xdotool; skipped (77) without them.
set -u
program=$1
kvc=$2

if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null \
    || ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
    echo "skipped: needs root, unshare, ip, xvfb-run and xdotool"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Device 2: 6 messages (1.5 s), device 3: 6, devices 4-6: 4 each.
cat > "$work/show.kvc" <<'KVC'
2->t1:3
2->t2:3
2->t3:3
3->t1:2
3->t2:2
3->t3:2
4->t1:2
5->t1:2
6->t1:2
KVC

# A SIGQUIT leaves no core file behind.
ulimit -c 0
failed=0
for target in KILL TERM group:KILL group:QUIT group:USR1; do
    signal=${target#group:}
    # The window leads a process group of its own, so that the kill of the
    # group reaches the window and what it started, and not this script; and
    # it takes SIGINT and SIGQUIT as from a terminal, not ignored as a shell
    # without job control leaves them for what it starts in the background.
    group=
    [ "$target" != "$signal" ] && group="setsid env --default-signal=INT,QUIT"
    unshare -n sh -c '
        program=$1 kvc=$2 work=$3 signal=$4 group=$5 target=$6
        # The first address of lo is the network the window offers.
        ip addr add 127.0.5.1/8 dev lo && ip link set lo up || exit 77
        "$kvc" listen --timeout 4 127.0.5.2-6 > "$work/listen.$target" 2>&1 &
        listener=$!
        xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "
            $group \"$program\" \"$work/show.kvc\" 2> \"$work/stderr.$target\" &
            pid=\$!
            window=\$(timeout 30 xdotool search --sync --onlyvisible --name \"^show.kvc\" | head -n 1)
            [ -n \"\$window\" ] || { echo no window; kill \$pid; exit 1; }
            xdotool windowfocus --sync \$window
            xdotool key --clearmodifiers ctrl+u
            # Device 2 takes 1.5 s; at 2 s device 3 is in progress.
            sleep 2
            if [ -n \"$group\" ]; then kill -$signal -\$pid; else kill -$signal \$pid; fi
            wait \$pid
            exit 0
        " || exit 1
        wait $listener
        echo "kvc listen ended with status $?" >> "$work/listen.$target"
        # The upload process, left alone, ends once its device is done; kvc
        # listen has ended 4 s after the last datagram, so it has too.
    ' namespace "$program" "$kvc" "$work" "$signal" "$group" "$target"
    status=$?
    [ $status -eq 77 ] && { echo "skipped: no network namespace"; exit 77; }
    echo "--- $target: kvc listen"
    cat "$work/listen.$target"
    echo "--- $target: standard error of the window and its upload process"
    cat "$work/stderr.$target"
    # Whole or absent: kvc listen reports any cut sequence as a fault and
    # then ends with status 1.
    if [ $status -ne 0 ] || ! grep -q "kvc listen ended with status 0" "$work/listen.$target"; then
        echo "FAIL: $target left a device incomplete (or the run failed)"
        failed=1
    fi
    # Device 2 was done before the signal. After SIGKILL device 6 never
    # began; SIGTERM may let the window finish the whole upload first.
    last=6
    [ $target = TERM ] && last=
    if ! grep -q "^programmed: 2" "$work/stderr.$target" \
        || ! grep -q "^not programmed: .*$last" "$work/stderr.$target"; then
        echo "FAIL: $target: standard error does not say which devices were programmed"
        failed=1
    fi
    # After a kill of the group the window is gone at once: the report is
    # the upload process's own, so it outlived the group.
    if [ -n "$group" ] && ! grep -q "^korvane-configurator: the window ended during an upload; the devices in progress were finished first.$" "$work/stderr.$target"; then
        echo "FAIL: $target: the upload process did not outlive the window's group"
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "every device whole or absent after SIGKILL and SIGTERM of the window, and SIGKILL, SIGQUIT and SIGUSR1 of its group"
exit $failed
