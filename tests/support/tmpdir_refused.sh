#!/bin/sh
# tmpdir_refused.sh PROGRAM: the test program refuses, before any test runs,
# every TMPDIR for which Qt would hand its tests no folder or an empty path,
# and takes a usable one. The filter runs no test should a refusal be lost.
set -u
program=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
latin1=$(printf 'lat\351') # a name that is not UTF-8
mkdir -p "$work/real/sub" "$work/real/d" "$work/$latin1"
ln -s real/sub "$work/link" # link/.. is real to the system, and gone once tidied
: >"$work/file"
failed=0

refused() { # case TMPDIR
    out=$(TMPDIR=$2 "$program" --gtest_filter=NoTest 2>&1)
    rc=$?
    case $out in
    *"the tests cannot make a folder in TMPDIR $2: "*) [ "$rc" -eq 1 ] && return ;;
    esac
    printf '%s: exit status %s, not 1 with the refusal:\n%s\n' "$1" "$rc" "$out"
    failed=1
}
refused file "$work/file"
refused missing "$work/missing"
refused link-climbed-back "$work/link/../d"
refused not-utf8 "$work/$latin1"

if ! out=$(TMPDIR="$work/real" "$program" --gtest_filter=NoTest 2>&1); then
    printf 'usable: refused:\n%s\n' "$out"
    failed=1
fi
exit $failed
