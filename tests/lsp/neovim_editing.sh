#!/bin/sh
# A real client: Neovim, headless, renames a device and formats the text
# through kvc lsp, then prints the buffer. Skipped (77) where Neovim is not
# installed.
set -eu
kvc=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v nvim >/dev/null 2>&1 || { echo "nvim is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\n\n  #  the ring  \n4<-t1:3@Play   #  fade\n3->t1,ax:4,6-9  \n\n\n5<-ax:3@stop\n9->t2:4\n' > "$work/venue.kvc"
cd "$work"
KVC=$kvc KVC_FILE=$work/venue.kvc HOME=$work XDG_CONFIG_HOME=$work XDG_STATE_HOME=$work XDG_DATA_HOME=$work \
    timeout 60 nvim --headless --clean -c "luafile $here/neovim_editing.lua" > "$work/out.txt" 2> "$work/err.txt" || {
    echo "nvim failed:"; cat "$work/err.txt" "$work/out.txt"; exit 1; }
tr -d '\r' < "$work/out.txt" | sed -n '/^BEGIN$/,/^END$/p' | sed '1d;$d' > "$work/got.txt"
cat > "$work/want.txt" <<'WANT'
# the ring
20<-t1:3@Play # fade
3->t1,ax:20,6-9

5<-ax:3@stop
9->t2:20
WANT
if ! diff -u "$work/want.txt" "$work/got.txt"; then
    echo "nvim printed:"; cat "$work/out.txt" "$work/err.txt"; exit 1
fi
echo "Neovim renamed the device and formatted the text"
