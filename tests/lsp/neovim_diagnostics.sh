#!/bin/sh
# A real client, set up as the README tells users to: the README's init.lua
# for the installed Neovim (the 0.7 block on Neovim 0.7, the 0.8 block on
# later ones) is taken out of the README as written, kvc is found on PATH as
# the recipe expects, and a file that starts with a comment (which Neovim
# 0.7 would otherwise call "conf") is opened headless. The diagnostics it
# receives are printed and compared. kvc(1) must give the same blocks.
# Skipped (77) where Neovim is not installed.
#
#   neovim_diagnostics.sh KVC README KVC_MANPAGE_SOURCE
set -eu
kvc=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2
manpage=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# readme_block VERSION: the ```lua block of the README's list item that
# begins "- Neovim VERSION", without the item's indentation.
readme_block() {
    awk -v item="- Neovim $1" '
        index($0, item) == 1 { found = 1; next }
        found && /^ *```lua$/ { inside = 1; next }
        inside && /^ *```$/ { exit }
        inside { sub(/^  /, ""); print }' "$readme"
}
# man_block VERSION: the first example after the paragraph that begins
# "Neovim VERSION" in kvc(1), with the roff escapes it uses undone.
man_block() {
    awk -v item="Neovim $1" '
        index($0, item) == 1 { found = 1; next }
        found && $0 == ".EX" { inside = 1; next }
        inside && $0 == ".EE" { exit }
        inside { gsub(/\\-/, "-"); gsub(/\\\(dq/, "\""); gsub(/\\e/, "\\"); print }' "$manpage"
}

for version in 0.7 0.8; do
    readme_block $version > "$work/readme-$version.lua"
    man_block $version > "$work/man-$version.lua"
    [ -s "$work/readme-$version.lua" ] || { echo "the README has no Neovim $version block"; exit 1; }
    if ! diff -u "$work/readme-$version.lua" "$work/man-$version.lua"; then
        echo "kvc(1) and the README give different Neovim $version recipes"; exit 1
    fi
done

command -v nvim >/dev/null 2>&1 || { echo "nvim is not installed: skipped"; exit 77; }
version=0.8
nvim --version | head -n 1 | grep -q '^NVIM v0\.7\.' && version=0.7
echo "Neovim $(nvim --version | head -n 1): the README's $version block"
mkdir -p "$work/config/nvim" "$work/bin"
cp "$work/readme-$version.lua" "$work/config/nvim/init.lua"
ln -s "$kvc" "$work/bin/kvc"
printf '# the stage\n3->t1:4\n4<-t1:3@play\n4<-T1:3@Stop\n5->t1:300\n4<-t1:3@Pause\n' > "$work/faulty.kvc"
cd "$work"
# The init.lua is read from the configuration folder, as a user's would be.
PATH=$work/bin:$PATH KVC_FILE=$work/faulty.kvc HOME=$work XDG_CONFIG_HOME=$work/config \
    XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data \
    timeout 60 nvim --headless -c "luafile $here/neovim_diagnostics.lua" > "$work/out.txt" 2> "$work/err.txt" || {
    echo "nvim failed:"; cat "$work/err.txt" "$work/out.txt"; exit 1; }
# Neovim may write terminal control bytes around the output; keep the lines.
grep -a -o 'filetype .*\|[0-9]*:[0-9]* \(error\|warning\) .*' "$work/out.txt" | tr -d '\r' > "$work/got.txt" || true
cat > "$work/want.txt" <<'WANT'
filetype kvc
3:9 error Error: action must be valid. In line 3 "4<-t1:3@play" [KVC105]
4:4 error Error: sensor must be valid. In line 4 "4<-T1:3@Stop" [KVC104]
5:7 error Error: IP must be between 2-254. In line 5 "5->t1:300" [KVC103]
WANT
if ! diff -u "$work/want.txt" "$work/got.txt"; then
    echo "nvim printed:"; cat "$work/out.txt" "$work/err.txt"; exit 1
fi
echo "Neovim received the diagnostics"
