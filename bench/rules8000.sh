#!/bin/sh
# The cost of a long rule list to one ems-host session: one "score" of one
# message, with no rules and with 1,000 rules in each of the eight rule sets,
# each timed RUNS times (wall clock); prints each run, the medians, and
#   figure rules8000_ms=<median with rules - median without>
#
# Usage: bench/rules8000.sh EMS_HOST BUNDLE [RUNS]
#   e.g. bench/rules8000.sh build/bin/ems-host build/stage/Brevane.bundle 9
set -eu
HOST=$1
BUNDLE=$2
RUNS=${3:-9}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brevane-rules8000.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
export QT_QPA_PLATFORM=offscreen

printf 'From: bob@example.org\nTo: sam@home.example\nSubject: hello\n\nSee you at six.\n' \
    >"$WORK/msg.eml"

# One profile per case, with small engine databases and a first session run,
# so that every timed session finds everything in place.
setup() {
    "$HOST" init "$WORK/$1" >/dev/null
    data="$WORK/$1/Eudora Items/Plugins/Brevane"
    mkdir -p "$data"
    for db in spam.db nonspam.db; do
        (cd "$data" && cssutil -s 20011 -b -r "./$db" >/dev/null)
    done
    if [ "$2" -gt 0 ]; then
        for set in accept_from reject_from accept_to reject_to accept_subject \
            reject_subject accept_attachment reject_attachment; do
            awk -v set="$set" -v n="$2" 'BEGIN {
                printf "[%s]\ncount=%d\n", set, n
                for (i = 0; i < n; i++)
                    printf "%d=rule%%20%s%%20%04d@example.com\n", i, set, i
                printf "\n" }'
        done >"$WORK/$1/Eudora Items/Plugins/Brevane.ini"
    fi
    session "$1" >/dev/null
}

session() {
    "$HOST" --profile "$WORK/$1" --bundle "$BUNDLE" --host-version 6 score "$WORK/msg.eml" \
        >/dev/null 2>>"$WORK/host.err"
}

now_ms() { date +%s%N | awk '{ printf "%.3f", $1 / 1000000 }'; }

time_one() {
    t0=$(now_ms)
    session "$1"
    t1=$(now_ms)
    echo "$t0 $t1" | awk '{ printf "%.1f\n", $2 - $1 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

setup plain 0
setup rules 1000
# Alternate the two cases so that a change in the machine's load hits both.
: >"$WORK/plain.ms"
: >"$WORK/rules.ms"
r=0
while [ "$r" -lt "$RUNS" ]; do
    time_one plain >>"$WORK/plain.ms"
    time_one rules >>"$WORK/rules.ms"
    r=$((r + 1))
done
echo "no rules (ms):         $(tr '\n' ' ' <"$WORK/plain.ms")"
echo "8 x 1,000 rules (ms):  $(tr '\n' ' ' <"$WORK/rules.ms")"
PLAIN=$(median <"$WORK/plain.ms")
RULES=$(median <"$WORK/rules.ms")
echo "medians: $PLAIN ms without, $RULES ms with"
echo "figure rules8000_ms=$(echo "$PLAIN $RULES" | awk '{ printf "%.1f", $2 - $1 }')"
