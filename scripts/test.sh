#!/usr/bin/env bash
# Sets up what is missing, builds what the tests run (no benchmarks) and
# runs the tests.
#
#   scripts/test.sh               the check that every C++ file is formatted;
#                                 every test; then the unit tests once more,
#                                 built with AddressSanitizer and UBSan in
#                                 build-sanitize/; then each fuzz target for
#                                 30 s (build-fuzz/). CI runs exactly this.
#   scripts/test.sh -L unit       the tests of one label (unit, window,
#                                 process, package or syntax); any other
#                                 ctest arguments work too:
#   scripts/test.sh -R cli_json   one test by name (a regular expression)
#                                 With arguments, only what the chosen tests
#                                 run is built (see targets below).
#   scripts/test.sh --sanitize [CTEST-ARGUMENTS]
#                                 the tests (all by default) built with
#                                 KVC_SANITIZE in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# targets DIR CTEST-ARGUMENTS...: the build targets that the tests these
# arguments select run. A test's command names its program (a test program
# depends on the programs it starts) and often kvc or the window as an
# argument; each of those that is a target counts. A test whose command
# names none (the install tests, which look at the whole build) gets what its
# label's tests need (tests_package, ...).
targets() {
    local dir
    dir=$(cd "$1" && pwd)
    shift
    local known selected
    # Make lists "... NAME", Ninja "NAME: phony".
    known=$(cmake --build "$dir" --target help | sed -n -e 's/^\.\.\. \([^ ]*\).*/\1/p' \
        -e 's/^\([^ :]*\): .*/\1/p')
    # "Labels: a b" comes before "Test #N: NAME" in ctest -N -V.
    selected=$(cd "$dir" && ctest -N -V "$@" | awk '
        /^Labels:/ { labels = substr($0, 9) }
        /^ *Test +#[0-9]+: / { print $3 "\t" labels; labels = "" }')
    [ -n "$selected" ] || return 0
    find "$dir" -name CTestTestfile.cmake -exec cat {} + | awk -v dir="$dir/" -v known="$known" -v selected="$selected" '
        BEGIN {
            n = split(known, list, "\n"); for (i = 1; i <= n; i++) target[list[i]] = 1
            n = split(selected, rows, "\n")
            for (i = 1; i <= n; i++) { split(rows[i], cell, "\t"); label[cell[1]] = cell[2] }
        }
        /^add_test\(/ {
            name = substr($0, 10); sub(/ .*/, "", name)
            if (!(name in label)) next
            found = 0
            rest = $0
            while (match(rest, /"[^"]*"/)) {
                word = substr(rest, RSTART + 1, RLENGTH - 2); rest = substr(rest, RSTART + RLENGTH)
                if (index(word, dir) != 1) continue
                base = word; sub(/.*\//, "", base)
                if (base in target) { print base; found = 1 }
            }
            if (!found) {
                m = split(label[name], names, " ")
                for (i = 1; i <= m; i++) if (("tests_" names[i]) in target) print "tests_" names[i]
            }
            delete label[name]
        }' | sort -u
}

# run_tests DIR CTEST-ARGUMENTS...: configures DIR if needed, builds what
# the arguments run (everything without arguments) and runs ctest there.
# Tests bind UDP receivers on loopback addresses of their own: ctest runs
# them one after another so that no two share a port.
run_tests() {
    local dir=$1
    shift
    local build=(--target all)
    if [ $# -gt 0 ]; then
        build=()
        for target in $(targets "$dir" "$@"); do
            build+=(--target "$target")
        done
        [ ${#build[@]} -gt 0 ] || { echo "no test matches: $*" >&2; exit 1; }
        echo "Building: ${build[*]//--target /}"
    fi
    cmake --build "$dir" -j "$(nproc)" "${build[@]}"
    (cd "$dir" && LC_ALL=C.UTF-8 ctest --output-on-failure "$@")
}

configure_sanitized() {
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVC_SANITIZE=ON \
        "${launcher[@]}" >/dev/null
}

# scripts/test.sh --targets DIR CTEST-ARGUMENTS: only prints the targets
# that would be built for those tests in the configured DIR.
if [ "${1-}" = --targets ]; then
    shift
    targets "$@"
    exit
fi
scripts/install-deps.sh

if [ "${1-}" = --sanitize ]; then
    shift
    configure_sanitized
    run_tests build-sanitize "$@"
    exit
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
if [ $# -gt 0 ]; then
    run_tests build "$@"
    exit
fi

echo "== formatting (clang-format, as .clang-format says)"
scripts/format.sh --check
run_tests build
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure_sanitized
run_tests build-sanitize -L unit
echo "== fuzzing"
scripts/fuzz.sh 30
