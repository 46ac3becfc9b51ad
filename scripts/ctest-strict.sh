#!/usr/bin/env bash
# Runs ctest with the given arguments and fails when any test failed, was
# skipped or did not run: a test that could not get what it needs must not
# pass the run by skipping.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
# ctest lists skipped, disabled and not-run tests under this heading.
if grep -q "^The following tests did not run:" "$log"; then
    echo "ctest-strict: these tests did not run:" >&2
    sed -n '/^The following tests did not run:/,/^$/p' "$log" | tail -n +2 >&2
    exit 1
fi
if grep -qE '\*\*\*Not Run|\*\*\*Skipped' "$log"; then
    echo "ctest-strict: some tests did not run" >&2
    exit 1
fi
exit "$rc"
