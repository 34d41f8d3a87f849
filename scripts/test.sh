#!/usr/bin/env bash
# Sets up what is missing, builds what the tests run (no benchmarks) and
# runs the tests.
#
#   scripts/test.sh               every test; then the unit tests once more,
#                                 built with AddressSanitizer and UBSan in
#                                 build-sanitize/; then each fuzz target for
#                                 30 s (build-fuzz/). CI runs exactly this.
#   scripts/test.sh -L unit       the tests of one label (unit, window,
#                                 process, package or syntax), with only what they run
#                                 built; any other ctest arguments work too:
#   scripts/test.sh -R cli_json   one test by name (a regular expression)
#   scripts/test.sh --sanitize [CTEST-ARGUMENTS]
#                                 the tests (all by default) built with
#                                 KVC_SANITIZE in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# build DIR CTEST-ARGUMENTS...: configures DIR if needed, builds what the
# arguments run (a label's programs for -L LABEL, else everything) and runs
# ctest there. Tests bind UDP receivers on loopback addresses of their own:
# ctest runs them one after another so that no two share a port.
run_tests() {
    local dir=$1
    shift
    local target=all
    if [ $# -eq 2 ] && [ "$1" = -L ]; then
        case $2 in unit | window | process | package | syntax) target=tests_$2 ;; esac
    fi
    cmake --build "$dir" -j "$(nproc)" --target "$target"
    (cd "$dir" && LC_ALL=C.UTF-8 ctest --output-on-failure "$@")
}

configure_sanitized() {
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVC_SANITIZE=ON \
        "${launcher[@]}" >/dev/null
}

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

run_tests build
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure_sanitized
run_tests build-sanitize -L unit
echo "== fuzzing"
scripts/fuzz.sh 30
