#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for
# SECONDS (30 by default), starting from the seeds in fuzz/corpus/. New
# inputs go to a scratch corpus, so the repository's seeds stay as they are;
# a crash leaves its input in build-fuzz/findings/ and ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVC_FUZZ=ON \
    -DBUILD_TESTING=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzzers
mkdir -p build-fuzz/findings
for target in decoder verifier problems datagram; do
    scratch=$(mktemp -d)
    log=build-fuzz/findings/fuzz_$target.log
    status=0
    build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix=build-fuzz/findings/ "$scratch" fuzz/corpus/$target >"$log" 2>&1 || status=$?
    rm -rf "$scratch"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: ${runs:-no} runs in $seconds s"
    if [ "$status" -ne 0 ]; then
        grep -E 'ERROR|SUMMARY|Test unit written|^#[0-9]+ ' "$log" | head -n 30
        echo "fuzz_$target found a failure: build-fuzz/findings/ holds its input and $log"
        exit 1
    fi
done
