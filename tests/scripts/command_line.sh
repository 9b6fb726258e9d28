#!/bin/sh
# The scripts' command lines: -h and --help print the usage, -- ends the
# options, and what a script cannot take is refused in one line with exit
# status 2, all before it installs or builds anything. The programs a script
# would go on to (cmake, ctest, apt-get, ...) are stubs that say they were
# called and fail, so a script that goes too far shows it and stops.
# Usage: command_line.sh PATH-TO-scripts
set -u
SCRIPTS=$(cd "$1" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/command-line.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/stubs"
for p in cmake ctest apt-get dpkg-query sudo clang-format locale-gen; do
    cat >"$WORK/stubs/$p" <<EOF
#!/bin/sh
case " \${STUB_PASSES:-} " in *" $p "*) echo "$p \$*" >>"$WORK/passed"; exit 0 ;; esac
echo "stub: $p \$*" | cut -c 1-100 >&2
exit 99
EOF
    chmod +x "$WORK/stubs/$p"
done
export PATH="$WORK/stubs:$PATH" BUILD_DIR="$WORK/build" FUZZ_BUILD_DIR="$WORK/build-fuzz"
export SANITIZE_BUILD_DIR="$WORK/build-asan" CORPUS=/nonexistent/corpus
failed=0

# check SCRIPT STATUS LINES TEXT ARGS...: scripts/SCRIPT ARGS exits with
# STATUS and prints LINES lines, one of which holds TEXT. TEXT "usage": the
# usage, which is LINES lines or more and shows no comment marks. A SCRIPT
# of another folder is named from scripts/, as ../fuzz/make-seeds.
check() {
    script=$1 want=$2 lines=$3 text=$4
    shift 4
    case "$script" in
    ../*) shown=${script#../} ;;
    *) shown=scripts/$script ;;
    esac
    out=$("$SCRIPTS/$script" "$@" </dev/null 2>&1)
    got=$?
    n=$(printf '%s\n' "$out" | wc -l)
    ok=1
    [ "$got" -eq "$want" ] || ok=0
    if [ "$text" = usage ]; then
        printf '%s\n' "$out" | grep -q "^Usage: $shown" || ok=0
        ! printf '%s\n' "$out" | grep -Eq '^#|^set |^stub' || ok=0
        [ "$n" -ge "$lines" ] || ok=0
    else
        [ "$n" -eq "$lines" ] || ok=0
        printf '%s\n' "$out" | grep -qF -- "$text" || ok=0
    fi
    if [ "$ok" = 0 ]; then
        echo "$shown $*: exit status $got (expected $want), $n lines" \
            "(expected $lines, with '$text'):"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=1
    fi
}

for s in bench build check-format demo fuzz install-deps render-dialogs test ../fuzz/make-seeds; do
    check "$s" 0 2 usage -h
    check "$s" 0 2 usage --help
    check "$s" 2 1 "unknown option --fast" --fast
done

# SCRIPT | STATUS | LINES | TEXT | ARGS (split at blanks; none holds one)
# install-deps calls apt-get as root and through sudo otherwise: its row holds for both.
trim() { printf '%s' "$1" | sed 's/^ *//; s/ *$//'; }
while IFS='|' read -r script status lines text args; do
    # shellcheck disable=SC2086 # the arguments are split at blanks on purpose
    check "$(trim "$script")" "$(trim "$status")" "$(trim "$lines")" "$(trim "$text")" $args
done <<'CASES'
demo           | 2  | 1 | takes no arguments, not 'x' | -- x
test           | 2  | 1 | takes no arguments, not 'x' | x
../fuzz/make-seeds | 2 | 1 | takes no arguments, not 'x' | -- x
../.ci/run     | 2  | 1 | takes no arguments, not 'x' | x
render-dialogs | 2  | 1 | unknown option -j | -j 4
install-deps   | 99 | 1 | apt-get update -q | --
bench          | 0  | 2 | usage | --learning --help
bench          | 2  | 1 | not 'five' | five
bench          | 2  | 1 | not '0' | 0
bench          | 2  | 1 | not '-3' | -3
bench          | 2  | 1 | not '1.5' | 1.5
bench          | 2  | 1 | not '1234567' | 1234567
bench          | 2  | 1 | one ROUNDS at most | 5 6
bench          | 2  | 1 | --learning takes no ROUNDS | --learning 3
bench          | 2  | 1 | --thresholds takes no ROUNDS | --thresholds 3
bench          | 1  | 1 | no corpus at /nonexistent/corpus | --thresholds
bench          | 1  | 1 | no corpus at /nonexistent/corpus | 3
bench          | 1  | 1 | no corpus at /nonexistent/corpus | -- 3
bench          | 2  | 1 | not '-h' | -- -h
build          | 2  | 1 | unexpected argument 'x' | x
build          | 2  | 1 | -D takes its VAR joined to it | -D X=1
build          | 99 | 1 | stub: cmake -S . -B | -DX=1 -UY -- --fresh
fuzz           | 2  | 1 | -t takes a whole number from 1 to 999999, not 'abc' | -t abc fuzz_rules
fuzz           | 2  | 1 | -t needs a number after it | -t
fuzz           | 2  | 1 | not '0' | -t 0
fuzz           | 2  | 1 | -j takes a whole number | -j x
fuzz           | 2  | 1 | no harness 'no_such_harness' in fuzz/ | -t 5 no_such_harness
fuzz           | 2  | 1 | no harness '../fuzz' | ../fuzz
fuzz           | 99 | 2 | 2 harnesses, 1 at a time, 5 s each: about 10 seconds | -t 5 -j 1 -- fuzz_rules fuzz_stats
fuzz           | 99 | 2 | 1 harness, 4 at a time, 90 s each: about 90 seconds | -t 90 fuzz_rules
fuzz           | 99 | 2 | 10 harnesses, 4 at a time, 60 s each: about 3 minutes |
CASES

# The last case runs fuzz with its defaults: every harness of fuzz/.
[ "$(find "$SCRIPTS/../fuzz" -mindepth 1 -maxdepth 1 -type d -name 'fuzz_*' | wc -l)" -eq 10 ] ||
    echo "(fuzz/ no longer has 10 harnesses: mend the last case above)"

# How a fuzz run ends, with the build passed and a stand-in harness that
# ends well, fails, or saves a finding and ends well (as with -ignore_crashes).
# A finding is one whatever its file's time: written at once (within the clock
# tick the run began in), or dated long ago. An earlier run's finding of the
# same name is already there and is not this run's.
mkdir -p "$FUZZ_BUILD_DIR/fuzz" "$FUZZ_BUILD_DIR/artifacts/fuzz_rules"
echo old >"$FUZZ_BUILD_DIR/artifacts/fuzz_rules/crash-1"
cat >"$FUZZ_BUILD_DIR/fuzz/fuzz_rules" <<'EOF'
#!/bin/sh
for a; do case "$a" in -artifact_prefix=*) prefix=${a#*=} ;; esac; done
case "$HARNESS_DOES" in
fail) exit 1 ;;
find) echo x >"${prefix}crash-1" ;;
find-dated) echo x >"${prefix}crash-1" && touch -t 200001010000 "${prefix}crash-1" ;;
find-folder) mkdir "${prefix}crash-1" ;;
esac
echo "#42 DONE"
EOF
chmod +x "$FUZZ_BUILD_DIR/fuzz/fuzz_rules"
# A harness whose run cannot even begin (a file where its artifacts go) has failed.
cp "$FUZZ_BUILD_DIR/fuzz/fuzz_rules" "$FUZZ_BUILD_DIR/fuzz/fuzz_stats"
: >"$FUZZ_BUILD_DIR/artifacts/fuzz_stats"
crashes_before=$(ls -d "$SCRIPTS/../fuzz/fuzz_rules/crashes" 2>/dev/null)
# DOES | STATUS | LINES | TEXT | ARGS
while IFS='|' read -r does status lines text args; do
    # shellcheck disable=SC2086 # the arguments are split at blanks on purpose
    HARNESS_DOES=$(trim "$does") STUB_PASSES=cmake \
        check fuzz "$(trim "$status")" "$(trim "$lines")" "$(trim "$text")" $args
done <<'CASES'
well | 0 | 2 | fuzz_rules: ok; #42 DONE                               | -t 1 fuzz_rules
fail | 1 | 3 | scripts/fuzz: failed or found something: fuzz_rules     | -t 1 fuzz_rules
find | 1 | 3 | fuzz_rules: ok, 1 new in                                | -t 1 fuzz_rules
find-dated | 1 | 3 | fuzz_rules: ok, 1 new in                          | -t 1 fuzz_rules
find-folder | 1 | 3 | fuzz_rules: ok, 1 new in                         | -t 1 fuzz_rules
find | 1 | 3 | 1 harness, 4 at a time                                  | -t 1 fuzz_rules fuzz_rules
well | 1 | 3 | scripts/fuzz: failed or found something: fuzz_stats    | -t 1 fuzz_stats
well | 0 | 1 | scripts/fuzz: regression pass clean: 1 harness          | --regress fuzz_rules
fail | 1 | 1 | scripts/fuzz: regression failed: fuzz_rules             | --regress fuzz_rules
CASES
# A run of one harness builds that one alone.
if ! grep -q -- '--build .* --target fuzz_rules$' "$WORK/passed" || grep -q fuzz_all "$WORK/passed"; then
    echo "scripts/fuzz fuzz_rules built more than fuzz_rules:"
    grep -- --build "$WORK/passed" | sort -u | sed 's/^/    /'
    failed=1
fi
[ "$(ls -d "$SCRIPTS/../fuzz/fuzz_rules/crashes" 2>/dev/null)" = "$crashes_before" ] || {
    echo "scripts/fuzz left fuzz/fuzz_rules/crashes in the source tree"
    failed=1
}
# A caller's CDPATH does not send a script to another tree.
mkdir -p "$WORK/decoy/scripts" "$WORK/decoy/fuzz/fuzz_decoy"
out=$(cd "$SCRIPTS/.." && CDPATH="$WORK/decoy" scripts/fuzz no_such_harness 2>&1)
case "$out" in
*"(there are: fuzz_"*) ;;
*) echo "scripts/fuzz with CDPATH set: $out"; failed=1 ;;
esac
exit "$failed"
