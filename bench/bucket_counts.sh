#!/bin/bash
# Which bucket counts crm114 can learn in: for each count, two fresh
# databases of that many buckets made by the database utility, then the
# plug-in's engine script, run as the plug-in runs it, learns LEARNS corpus
# messages into them (spam and non-spam in turn, each message cut to what the
# client sends, the corpus over again when it runs out) with WAIT seconds for
# each answer. A learn that gives no answer in time is looked at for two
# seconds more: a process that never sleeps in them spins. One line per
# count (P: its share of a processor; D: the spam database's packing density
# at the end):
#   N ok LEARNS in T s, slowest S s, density D     learnt them all
#   N spins at learn K after T s, density D, cpu P%   no answer, never asleep
#   N stalls at learn K after T s, density D, cpu P%  no answer, asleep
#   N fails at learn K: TEXT                       crm ended, with its last error
# With no COUNT, the counts a user can reach: the utility's own size (a
# database made where none is), the shipped masters' size, and the rebuild
# chain from each (half as many again, truncated) up to MAX buckets; then a
# sweep of small counts. JOBS counts are measured at once. Last, a summary:
# the counts that did not learn them all, and the count from which on every
# one measured did.
#
# Usage: bench/bucket_counts.sh SCRIPT CORPUS [COUNT...]
#   e.g. bench/bucket_counts.sh Brevane/bundle/brevane.crm ../shared/corpus
#   LEARNS  learns per count (default 2500)
#   WAIT    seconds a learn may take before it is looked at (default 20)
#   MAX     the largest count of a chain (default 1600000)
#   JOBS    counts measured at once (default 3)
#   SWEEP   the small counts swept (default: from 1001 up to 131073, the
#           small rebuild chain from 1001, primes, powers of two and their
#           neighbours)
set -eu
SCRIPT=$(realpath "$1")
CORPUS=$(realpath "$2")
shift 2
LEARNS=${LEARNS:-2500}
WAIT=${WAIT:-20}
MAX=${MAX:-1600000}
JOBS=${JOBS:-3}
SWEEP=${SWEEP:-"1001 1002 1003 1009 1501 2003 2251 3376 4093 4096 5064 5461 7596 8191 8192 \
    11394 16381 16384 17091 20011 24577 32768 32771 40961 49157 57347 65536 65537 98305 131073"}
MOST=262143 # the most bytes of a message the client sends
TICKS=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The time in milliseconds, in NOW, without a child process.
now() {
    local t=${EPOCHREALTIME/./}
    NOW=$((t / 1000))
}
density() { cssutil -b -r ./spam.db 2>/dev/null | awk '/packing density/ { print $NF }'; }
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# The messages in the order they are learnt, in MSGS: 0, 1, ... and their
# sizes in MSGS/sizes, made once for all counts.
messages() {
    local i file
    local -a spam ham
    mapfile -t spam < <(find "$CORPUS" -path '*/spam/*' -name '*.eml' | sort)
    mapfile -t ham < <(find "$CORPUS" -path '*/ham/*' -name '*.eml' | sort)
    mkdir -p "$MSGS"
    for ((i = 0; i < LEARNS; i++)); do
        if ((i % 2 == 0)); then file=${spam[i / 2 % ${#spam[@]}]}; else file=${ham[i / 2 % ${#ham[@]}]}; fi
        head -c "$MOST" "$file" >"$MSGS/$i"
    done
    (cd "$MSGS" && for ((i = 0; i < LEARNS; i++)); do stat -c %s "$i"; done) >"$MSGS/sizes"
}

# measure N: one line for N buckets.
measure() (
    local n=$1 dir i k reply verb pid t0 t1 share running start begin took slowest=0
    local -a sizes
    mapfile -t sizes <"$MSGS/sizes"
    dir=$(mktemp -d "${TMPDIR:-/tmp}/brevane-buckets.XXXXXX")
    trap 'rm -rf "$dir"' EXIT
    cd "$dir"
    for db in spam.db nonspam.db; do
        cssutil -b -r -s "$n" "./$db" >/dev/null 2>&1
    done
    coproc CRM { exec crm -w 1048576 "$SCRIPT" 2>"$dir/stderr"; }
    pid=$CRM_PID
    local in=${CRM[1]} out=${CRM[0]}
    if ! IFS= read -r -t "$WAIT" -u "$out" reply || [ "$reply" != started ]; then
        echo "$n fails at start: $(tail -n 1 "$dir/stderr")"
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return
    fi
    now
    begin=$NOW
    for ((i = 0; i < LEARNS; i++)); do
        if ((i % 2 == 0)); then verb="train spam"; else verb="train ham"; fi
        now
        start=$NOW
        printf '\001%s\n%d\n' "$verb" "${sizes[i]}" >&"$in"
        cat "$MSGS/$i" >&"$in"
        printf '\001boundary\n' >&"$in"
        if IFS= read -r -t "$WAIT" -u "$out" reply && [ "$reply" = "done" ]; then
            now
            took=$((NOW - start))
            ((took > slowest)) && slowest=$took
            continue
        fi
        now
        took=$((NOW - begin))
        if ! kill -0 "$pid" 2>/dev/null || [ -n "${reply:-}" ]; then
            echo "$n fails at learn $((i + 1)): $(tail -n 1 "$dir/stderr")"
        else
            # On a busy machine a spinning process waits its turn for a
            # processor: it spins when it never sleeps.
            t0=$(cpu_ticks "$pid")
            running=0
            for ((k = 0; k < 20; k++)); do
                [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = R ] && running=$((running + 1))
                sleep 0.1
            done
            t1=$(cpu_ticks "$pid")
            share=$(((t1 - t0) * 100 / (2 * TICKS)))
            kill -9 "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            local how=stalls
            ((running >= 18)) && how=spins
            echo "$n $how at learn $((i + 1)) after $(seconds "$took") s, density $(density), cpu $share%"
        fi
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return
    done
    now
    took=$((NOW - begin))
    printf '\001quit\n0\n\001boundary\n' >&"$in"
    wait "$pid" 2>/dev/null || true
    echo "$n ok $LEARNS in $(seconds "$took") s, slowest $(seconds "$slowest") s, density $(density)"
)

if [ -n "${MSGS:-}" ]; then
    for n in "$@"; do measure "$n"; done
    exit 0
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brevane-buckets.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
export MSGS=$WORK/msgs LEARNS WAIT
messages
if [ $# -gt 0 ]; then
    for n in "$@"; do measure "$n"; done
    exit 0
fi

# chain N: N and its rebuilds up to MAX.
chain() {
    local n=$1
    echo "$n"
    while ((n * 3 / 2 <= MAX)); do
        n=$((n * 3 / 2))
        echo "$n"
    done
}

chain 1048577 >"$WORK/made"
chain 262145 >"$WORK/shipped"
tr -s ' \t' '\n' <<<"$SWEEP" | grep . >"$WORK/small"
sort -nu "$WORK/made" "$WORK/shipped" "$WORK/small" |
    xargs -P "$JOBS" -n 1 "$0" "$SCRIPT" "$CORPUS" >"$WORK/lines"
part() {
    echo "== $1"
    while read -r n; do grep "^$n " "$WORK/lines"; done <"$2"
}
part "the utility's own size and its rebuild chain" "$WORK/made"
part "the shipped masters' size and its rebuild chain" "$WORK/shipped"
part "small counts" "$WORK/small"
bad=$(awk '$2 != "ok" { print $1 }' "$WORK/lines" | sort -n | tr '\n' ' ')
floor=$(sort -n "$WORK/lines" | awk '$2 != "ok" { f = "" } $2 == "ok" && f == "" { f = $1 } END { print f }')
echo "== summary: $(wc -l <"$WORK/lines") counts, $LEARNS learns each"
echo "did not learn them all: ${bad:-none}"
echo "every count from ${floor:-none} on learnt them all"
echo "least packing at which a learn got no answer: $(awk '$2 != "ok" { sub(",", "", $(NF - 2)); print $(NF - 2) }' "$WORK/lines" | sort -n | head -n 1)"
