#!/bin/sh
# A real client: Neovim, headless, opens a faulty file with kvc lsp attached
# and prints the diagnostics it received. Skipped (77) where Neovim is not
# installed.
set -eu
kvc=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v nvim >/dev/null 2>&1 || { echo "nvim is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '3->t1:4\n4<-t1:3@play\n4<-T1:3@Stop\n5->t1:300\n4<-t1:3@Pause\n' > "$work/faulty.kvc"
cd "$work"
KVC=$kvc KVC_FILE=$work/faulty.kvc HOME=$work XDG_CONFIG_HOME=$work XDG_STATE_HOME=$work XDG_DATA_HOME=$work \
    timeout 60 nvim --headless --clean -c "luafile $here/neovim_diagnostics.lua" > "$work/out.txt" 2> "$work/err.txt" || {
    echo "nvim failed:"; cat "$work/err.txt" "$work/out.txt"; exit 1; }
# Neovim may write terminal control bytes around the output; keep the lines.
grep -a -o '[0-9]*:[0-9]* \(error\|warning\) .*' "$work/out.txt" | tr -d '\r' > "$work/got.txt" || true
cat > "$work/want.txt" <<'WANT'
2:9 error Error: action must be valid. In line 2 "4<-t1:3@play"
3:4 error Error: sensor must be valid. In line 3 "4<-T1:3@Stop"
4:7 error Error: IP must be between 2-254. In line 4 "5->t1:300"
WANT
if ! diff -u "$work/want.txt" "$work/got.txt"; then
    echo "nvim printed:"; cat "$work/out.txt"; exit 1
fi
echo "Neovim received the diagnostics"
