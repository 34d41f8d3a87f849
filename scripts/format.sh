#!/usr/bin/env bash
# Formats the C++ sources as .clang-format says (clang-format 14).
#
#   scripts/format.sh           rewrites every file that differs
#   scripts/format.sh --check   changes nothing; names each file that differs
#                               and fails if there is one (the test command
#                               runs this, so an unformatted change is red)
#
# To format only what you changed, `git clang-format` before committing.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <(find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' | sort)
fi

if [ "${1-}" = --check ]; then
    if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
        grep -E ':[0-9]+:[0-9]+: error: code should be clang-formatted' <<<"$report" \
            | sed -E 's/:[0-9]+:[0-9]+: error: .*//' | sort -u \
            | sed 's/$/: not formatted; scripts\/format.sh rewrites it/' >&2
        exit 1
    fi
else
    clang-format -i "${files[@]}"
fi
