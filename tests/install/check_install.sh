#!/bin/sh
# Installs the build into a temporary prefix and judges the tree with the
# tools a desktop and Debian use: desktop-file-validate, appstreamcli,
# xmllint and update-mime-database, groff and man, bash-completion, the
# editors that read the highlighting definitions; and runs
# the installed programs' --version without a display. In a hardened build
# (Debian's build flags) readelf checks that both programs have them.
# Usage: check_install.sh BUILD_DIR VERSION APP_ID HARDENED SOURCE_DIR
set -u
build=$1
version=$2
id=$3
hardened=$4
source=$5
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
share=$prefix/share

for file in bin/korvane-configurator bin/kvc \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/mime/packages/$id.xml share/icons/hicolor/scalable/apps/$id.svg \
    share/man/man1/kvc.1.gz share/man/man1/korvane-configurator.1.gz \
    share/bash-completion/completions/kvc \
    share/doc/korvane-configurator/copyright share/doc/korvane-configurator/changelog.gz \
    share/doc/korvane-configurator/README.md; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done

# Every example configuration is in the documentation folder, and so is
# every file a manual page's EXAMPLES section names.
doc=$share/doc/korvane-configurator
for example in "$source"/examples/*.kvc; do
    name=$(basename "$example")
    cmp -s "$example" "$doc/examples/$name" || fail "examples/$name is not installed in $doc/examples"
done
for page in "$source"/data/man/*.1.in; do
    named=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null |
        awk '/^[A-Z]/ { examples = ($0 == "EXAMPLES") } examples' |
        grep -o '[A-Za-z0-9_][A-Za-z0-9_.-]*\.kvc' | sort -u)
    for name in $named; do
        [ -f "$doc/examples/$name" ] || fail "$(basename "$page" .in) names $name, which is not installed"
    done
done

# Hardening as Debian builds it: PIE, full RELRO (bind now), stack
# protector, fortified functions, and no .comment section.
if [ "$hardened" = ON ]; then
    for program in korvane-configurator kvc; do
        binary=$prefix/bin/$program
        headers=$(readelf -h -l -d -S -W "$binary")
        case "$headers" in *"Type:"*"DYN"*) ;; *) fail "$program is not position-independent" ;; esac
        case "$headers" in *"Flags: NOW PIE"* | *"FLAGS_1"*"NOW"*"PIE"*) ;;
            *) fail "$program lacks the PIE and NOW flags" ;; esac
        case "$headers" in *GNU_RELRO*) ;; *) fail "$program has no RELRO segment" ;; esac
        case "$headers" in *"BIND_NOW"*) ;; *) fail "$program does not bind now" ;; esac
        case "$headers" in *" .comment "*) fail "$program has a .comment section" ;; esac
        symbols=$(readelf --dyn-syms -W "$binary")
        case "$symbols" in *__stack_chk_fail*) ;; *) fail "$program has no stack protector" ;; esac
        printf '%s\n' "$symbols" | grep -Eq ' __[a-z_]+_chk(@|$)' ||
            fail "$program calls no fortified function"
    done
fi

# The menu entry: valid, opens .kvc files, names its icon.
desktop=$share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $id.desktop"
grep -qx 'Exec=korvane-configurator %f' "$desktop" || fail "desktop entry: Exec"
grep -qx 'MimeType=text/x-kvc;' "$desktop" || fail "desktop entry: MimeType"
grep -qx "Icon=$id" "$desktop" || fail "desktop entry: Icon"

# Icons: a PNG of each size, as large as its folder says (width and height
# are bytes 16 to 23 of a PNG, big-endian).
for size in 16 22 24 32 48 64 128 256 512; do
    png=$share/icons/hicolor/${size}x${size}/apps/$id.png
    if [ ! -f "$png" ]; then
        fail "no ${size}x${size} icon"
        continue
    fi
    dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [ "$dimensions" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dimensions"
done
xmllint --noout "$share/icons/hicolor/scalable/apps/$id.svg" || fail "the SVG icon is no XML"

# AppStream: valid offline, launches the menu entry above.
metainfo=$share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $id.metainfo.xml"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo: launchable"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo: release $version"

# The file type: well-formed, and update-mime-database builds a database in
# which *.kvc is text/x-kvc, a kind of text/plain.
xmllint --noout "$share/mime/packages/$id.xml" || fail "xmllint $id.xml"
# (It notes that the prefix is not searched by desktops; only a failure counts.)
report=$(update-mime-database "$share/mime" 2>&1) || fail "update-mime-database: $report"
grep -q ':text/x-kvc:\*\.kvc' "$share/mime/globs2" || fail "globs2 lacks *.kvc"
grep -qx 'text/x-kvc text/plain' "$share/mime/subclasses" || fail "text/x-kvc is no text/plain"
[ -f "$share/mime/text/x-kvc.xml" ] || fail "no text/x-kvc.xml in the database"

# Manual pages: no groff warning, and man shows them.
for page in kvc korvane-configurator; do
    file=$share/man/man1/$page.1.gz
    warnings=$(gzip -dc "$file" | LC_ALL=C.UTF-8 groff -man -ww -z -b 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$shown" ] || fail "man -l $page.1: $shown"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^NAME" || fail "man -l $page.1 shows nothing"
    # mandoc's judge, as Debian's reviewers run it: not even a style remark.
    if command -v mandoc >/dev/null; then
        lint=$(gzip -dc "$file" | mandoc -Tlint 2>&1 || true)
        [ -z "$lint" ] || fail "mandoc -Tlint $page.1: $lint"
    else
        fail "mandoc is not installed (scripts/install-deps.sh)"
    fi
done

# The installed programs know their version, without any display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/kvc" --version | head -n 1)
[ "$out" = "kvc (Korvane Configurator) $version" ] || fail "kvc --version printed '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/korvane-configurator" --version | head -n 1)
[ "$out" = "korvane-configurator (Korvane Configurator) $version" ] || fail "korvane-configurator --version printed '$out'"

# The highlighting definitions, found where each editor looks on Debian: Kate's
# engine, Neovim and GtkSourceView in the XDG data folders, Vim in vimfiles.
echo '4<-t1:3@Play' > "$prefix/a.kvc"
XDG_DATA_DIRS=$share XDG_DATA_HOME=$prefix/none kate-syntax-highlighter -l | grep -qx 'Korvane Routes' ||
    fail "kate-syntax-highlighter does not list Korvane Routes"
vim_probe='call writefile([&filetype, get(b:, "current_syntax", "")], $VIM_PROBE)'
for editor in vim nvim; do
    probe=$prefix/$editor-probe
    case $editor in
        vim) VIM_PROBE=$probe vim -u NONE -i NONE -N -n -es --cmd "set rtp^=$share/vim/vimfiles" \
                 +'filetype on' +'syntax on' +"edit $prefix/a.kvc" +"$vim_probe" +'qall!' </dev/null ;;
        nvim) VIM_PROBE=$probe XDG_DATA_DIRS=$share XDG_DATA_HOME=$prefix/none nvim --headless -u NONE -i NONE -n -es \
                  +'filetype on' +'syntax on' +"edit $prefix/a.kvc" +"$vim_probe" +'qall!' </dev/null ;;
    esac
    [ "$(cat "$probe" 2>/dev/null | tr '\n' ' ')" = "kvc kvc " ] || fail "$editor does not colour a.kvc as kvc"
done
language=$(XDG_DATA_DIRS=$share XDG_DATA_HOME=$prefix/none /usr/bin/python3 -c 'import gi; gi.require_version("GtkSource", "4")
from gi.repository import GtkSource
language = GtkSource.LanguageManager.get_default().guess_language("a.kvc", None)
print(language.get_id() if language else "none")' 2>&1)
[ "$language" = kvc ] || fail "GtkSourceView takes a.kvc for $language"

# Bash completion: commands, a command's options, .kvc files.
completion=/usr/share/bash-completion/bash_completion
if [ -f "$completion" ]; then
    mkdir "$prefix/docs" && touch "$prefix/docs/a.kvc" "$prefix/docs/b.txt"
    complete() {
        (cd "$prefix/docs" && bash -c '
            . "$1"; . "$2"; shift 2
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
            # Bash breaks words at "=", the line keeps it whole.
            COMP_LINE="$*"; COMP_LINE=${COMP_LINE// = /=}; COMP_POINT=${#COMP_LINE}
            _kvc; printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
        ' complete "$completion" "$share/bash-completion/completions/kvc" "$@")
    }
    got=$(complete kvc "")
    [ "$got" = "check listen lsp plan reach routes upload " ] || fail "completion of commands: '$got'"
    got=$(complete kvc upload --)
    [ "$got" = "--device --help --network --parallel " ] || fail "completion of upload's options: '$got'"
    got=$(complete kvc check --all --)
    [ "$got" = "--all --format= --help --warnings " ] || fail "completion of check's options: '$got'"
    got=$(complete kvc check --tables --)
    [ "$got" = "--format= --help --tables " ] || fail "completion of check's options after --tables: '$got'"
    got=$(complete kvc check --tables "")
    [ "$got" = "a.kvc " ] || fail "completion of check's files: '$got'"
    got=$(complete kvc check --format = "")
    [ "$got" = "console gnu json " ] || fail "completion of check's formats: '$got'"
    got=$(complete kvc plan --format = j)
    [ "$got" = "json " ] || fail "completion of plan's formats: '$got'"
    got=$(complete kvc --)
    [ "$got" = "--help --version " ] || fail "completion of kvc's options: '$got'"
    # --network offers this machine's prefixes, loopback's at least, and the
    # same ones where iproute2's ip is not installed.
    # (compopt complains outside a real completion; only the words count.)
    got=$(complete kvc plan --network "" 2>/dev/null)
    case $got in *"127.0.0. "*) ;; *) fail "completion of --network: '$got'" ;; esac
    shim=$prefix/no-ip-bin
    mkdir "$shim"
    for tool in bash sort tr awk sed cat; do
        ln -s "$(command -v "$tool")" "$shim/$tool"
    done
    without=$(PATH=$shim complete kvc plan --network "" 2>/dev/null)
    [ "$without" = "$got" ] || fail "completion of --network without ip: '$without', with ip: '$got'"
else
    fail "bash-completion is not installed (scripts/install-deps.sh)"
fi

[ "$failures" -eq 0 ] && echo "install tree complete and valid"
exit $((failures > 0))
