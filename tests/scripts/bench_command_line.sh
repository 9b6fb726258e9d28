#!/bin/sh
# scripts/bench's command line: -h and --help print the usage, and what it
# cannot take is refused in one line with exit status 2, all before it looks
# for the corpus or builds anything.
# Usage: bench_command_line.sh PATH-TO-scripts/bench
set -u
BENCH=$1
failed=0

# case NAME STATUS LINES ARGS...: scripts/bench ARGS exits with STATUS and
# prints LINES lines ("usage": its usage).
case_of() {
    name=$1 want=$2 lines=$3
    shift 3
    out=$(CORPUS=/nonexistent/corpus "$BENCH" "$@" 2>&1)
    got=$?
    n=$(printf '%s\n' "$out" | wc -l)
    if [ "$lines" = usage ]; then
        printf '%s\n' "$out" | grep -q '^Usage: scripts/bench' && lines=$n
    fi
    if [ "$got" -ne "$want" ] || [ "$n" != "$lines" ]; then
        echo "$name: exit status $got (expected $want), $n lines (expected $lines):"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=1
    fi
}

case_of HelpLong 0 usage --help
case_of HelpShort 0 usage -h
case_of HelpAfterLearning 0 usage --learning --help
case_of RoundsWord 2 1 five
case_of RoundsZero 2 1 0
case_of RoundsNegative 2 1 -3
case_of RoundsFraction 2 1 1.5
case_of RoundsEmpty 2 1 ''
case_of RoundsPastSixDigits 2 1 1234567
case_of RoundsTwice 2 1 5 6
case_of LearningWithRounds 2 1 --learning 3
case_of ThresholdsWithRounds 2 1 --thresholds 3
case_of UnknownOption 2 1 --fast
# A good ROUNDS gets as far as the missing corpus.
case_of RoundsTaken 1 1 3
case_of ThresholdsTaken 1 1 --thresholds
exit "$failed"
