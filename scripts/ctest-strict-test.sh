#!/usr/bin/env bash
# ctest-strict.sh passes a run whose tests all passed and fails one where a
# test failed, was skipped or did not run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
check() { # name expected-result cmake-lines
    local name=$1 expected=$2 dir="$work/$1"
    mkdir -p "$dir"
    printf 'cmake_minimum_required(VERSION 3.20)\nproject(p NONE)\nenable_testing()\nadd_test(NAME ok COMMAND true)\n%s\n' "$3" >"$dir/CMakeLists.txt"
    cmake -S "$dir" -B "$dir/b" >/dev/null || { echo "$name: cmake failed"; status=1; return; }
    "$here/ctest-strict.sh" --test-dir "$dir/b" >"$dir/out" 2>&1
    local rc=$?
    if { [ "$expected" = pass ] && [ $rc -ne 0 ]; } || { [ "$expected" = fail ] && [ $rc -eq 0 ]; }; then
        echo "$name: expected the run to $expected, exit value $rc"
        cat "$dir/out"
        status=1
    fi
}
check all_pass pass ""
check failed fail 'add_test(NAME bad COMMAND false)'
check skipped fail 'add_test(NAME skip COMMAND sh -c "exit 77")
set_tests_properties(skip PROPERTIES SKIP_RETURN_CODE 77)'
# The way a skipped GoogleTest case is seen: by its output.
check skipped_by_output fail 'add_test(NAME skip COMMAND sh -c "echo SKIPPED-HERE")
set_tests_properties(skip PROPERTIES SKIP_REGULAR_EXPRESSION SKIPPED-HERE)'
check not_run fail 'add_test(NAME gone COMMAND /nonexistent/program)'
check disabled fail 'add_test(NAME off COMMAND true)
set_tests_properties(off PROPERTIES DISABLED TRUE)'
[ $status -eq 0 ] && echo "ctest-strict: passed"
exit $status
