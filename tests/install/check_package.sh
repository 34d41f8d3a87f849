#!/bin/sh
# Builds the Debian package with CPack into a temporary folder and checks it:
# its files are exactly those of package_files.txt and the examples,
# dpkg-shlibdeps found the libraries, the binaries are stripped and carry no
# .comment, and lintian, pedantic and with experimental tags, reports no
# warning or error.
# Usage: check_package.sh BUILD_DIR VERSION
set -u
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

log=$(cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" 2>&1) || {
    printf '%s\n' "$log"
    echo "FAIL: cpack -G DEB"
    exit 1
}
deb=$out/korvane-configurator_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no $deb"; ls "$out"; exit 1; }

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort > "$out/files"
{
    cat "$here/package_files.txt"
    for example in "$source"/examples/*.kvc; do
        echo "./usr/share/doc/korvane-configurator/examples/$(basename "$example")"
    done
} | sort > "$out/expected"
if ! diff -u "$out/expected" "$out/files"; then
    fail "the package's files differ from package_files.txt (- expected, + packaged)"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt5widgets5 libqt5printsupport5 libqt5network5 liblo7 libc6; do
    case "$depends" in *"$library "*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"

# The copyright file names whom the control file names, and the home page.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/korvane-configurator/copyright)
contact=$(printf '%s\n' "$copyright" | sed -n 's/^Upstream-Contact: //p')
[ "$contact" = "$(dpkg-deb -f "$deb" Maintainer)" ] ||
    fail "copyright's Upstream-Contact '$contact' is not the Maintainer '$(dpkg-deb -f "$deb" Maintainer)'"
source_field=$(printf '%s\n' "$copyright" | sed -n 's/^Source: //p')
[ "$source_field" = "$(dpkg-deb -f "$deb" Homepage)" ] ||
    fail "copyright's Source '$source_field' is not the Homepage '$(dpkg-deb -f "$deb" Homepage)'"
printf '%s\n' "$copyright" | grep -q '@[A-Z_]*@' && fail "copyright has an unfilled @VARIABLE@"

dpkg-deb -x "$deb" "$out/root"
for program in korvane-configurator kvc; do
    if readelf -S "$out/root/usr/bin/$program" | grep -Eq '\.(symtab|debug_info)'; then
        fail "$program is not stripped"
    fi
    if readelf -S "$out/root/usr/bin/$program" | grep -q ' \.comment '; then
        fail "$program has a .comment section"
    fi
done

if command -v lintian >/dev/null; then
    # lintian warns when run as root; its findings are on standard output.
    # Informational and pedantic tags are shown, not failed on.
    findings=$(lintian --pedantic -E -I --tag-display-limit 0 "$deb" 2>/dev/null)
    [ -z "$findings" ] || printf '%s\n' "$findings"
    if printf '%s\n' "$findings" | grep -Eq '^[EW]: '; then
        fail "lintian found warnings or errors"
    fi
else
    fail "lintian is not installed (scripts/install-deps.sh)"
fi

[ "$failures" -eq 0 ] && echo "package $(basename "$deb") built as expected"
exit $((failures > 0))
