#!/bin/sh
# scripts/test.sh CTEST-ARGUMENTS builds only what the tests chosen run: a
# table of ctest arguments and the targets that must be built for them,
# asked of this build tree.
#
#   check_test_targets.sh SOURCE_DIR BUILD_DIR
set -eu
source=$1
build=$2
failed=0
# ARGUMENTS;TARGETS (space-separated, sorted)
while IFS=';' read -r arguments want; do
    # shellcheck disable=SC2086 # the arguments are words
    got=$(bash "$source/scripts/test.sh" --targets "$build" $arguments | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$want" ]; then
        echo "test.sh $arguments builds '$got', not '$want'"
        failed=1
    fi
done <<'TABLE'
-R ^cli_check$;tst_check
-R ^cli_json$;tst_json
-R ^lsp_neovim$;kvc
-R ^example_verifies$;kvc
-R ^cli_check$|^cli_json$;tst_check tst_json
-R ^install_tree$;tests_package
-R ^lsp$;tst_lsp
-R ^no_such_test$;
TABLE
# A label's tests need its test programs and none of another label's.
unit=$(bash "$source/scripts/test.sh" --targets "$build" -L unit)
echo "$unit" | grep -qx tst_verifier || { echo "-L unit does not build tst_verifier"; failed=1; }
if echo "$unit" | grep -qx 'tst_check\|kvc\|korvane-configurator'; then
    echo "-L unit builds what no unit test runs: $unit"; failed=1
fi
[ "$failed" -eq 0 ] && echo "test.sh builds what the chosen tests run"
exit "$failed"
