#!/bin/sh
# Every test's name can be handed back to ctest: `ctest -R "^NAME$"`, with the
# name's regular-expression characters escaped, finds exactly that test. A
# name shows no printed value (which differs between builds) and no row
# number in place of a row's name.
# Usage: test_names.sh CTEST BUILD-FOLDER
set -u
CTEST=$1
cd "$2" || exit 1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/test-names.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
"$CTEST" -N | sed -n 's/^ *Test *#[0-9]*: //p' >"$WORK/names"
[ -s "$WORK/names" ] || { echo "ctest -N in $2 names no tests"; exit 1; }
failed=0

if grep -E 'GetParam\(\)|TypeParam|-byte object|/[0-9]+$' "$WORK/names" >"$WORK/unnamed"; then
    echo "names with a printed value or a row number instead of the row's name:"
    sed 's/^/    /' "$WORK/unnamed"
    failed=1
fi

# exact: of the names on standard input, one per line, the pattern of anchored
# alternatives, one per name, each escaped.
# shellcheck disable=SC2016 # the dollar is the pattern's own character
exact() { sed 's/[][\\.*+?^$(){}|]/\\&/g' | paste -s -d '|' | sed 's/.*/^(&)$/'; }
# found REGEX: how many tests ctest -R REGEX finds.
found() { "$CTEST" -N -R "$1" | sed -n 's/^Total Tests: //p'; }

# A hundred names a call, as one pattern of anchored alternatives: a name's
# alternative matches that name alone, so a hundred found means each of them
# came back; when fewer are found, each name of the hundred is tried alone.
split -l 100 "$WORK/names" "$WORK/batch."
for batch in "$WORK"/batch.*; do
    n=$(wc -l <"$batch")
    [ "$(found "$(exact <"$batch")")" = "$n" ] && continue
    while IFS= read -r name; do
        got=$(found "$(printf '%s\n' "$name" | exact)")
        if [ "$got" != 1 ]; then
            echo "ctest -R finds $got tests for the escaped name: $name"
            failed=1
        fi
    done <"$batch"
done
exit "$failed"
