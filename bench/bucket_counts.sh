#!/bin/bash
# Which bucket counts crm114 can learn in: for each count, two fresh
# databases of that many buckets made by the database utility, then the
# plug-in's engine script learns LEARNS corpus messages into them (spam and
# non-spam in turn) with WAIT seconds for each answer. A learn that gives no
# answer in time is looked at for two seconds more: a process that never
# sleeps in them spins. One line per count (P: its share of a processor):
#   N ok LEARNS density D          learnt them all
#   N spins at learn K cpu P%      no answer, never asleep
#   N stalls at learn K cpu P%     no answer, asleep
#   N fails at learn K: TEXT       crm ended, with its last line of errors
# With no COUNT, the counts a user can reach: the utility's own size (a
# database made where none is), the shipped masters' size, and the rebuild
# chain from each (half as many again, truncated) up to MAX buckets; where a
# count of a chain fails, the counts after it up to four on are tried, and
# the chain goes on from the first that learns. Then a sweep of small counts.
#
# Usage: bench/bucket_counts.sh SCRIPT CORPUS [COUNT...]
#   e.g. bench/bucket_counts.sh Brevane/bundle/brevane.crm ../shared/corpus
#   LEARNS  learns per count (default 300)
#   WAIT    seconds a learn may take before it is looked at (default 10)
#   MAX     the largest count of a chain (default 16000000)
#   SWEEP   the small counts swept (default: 1000 to 1010, then about
#           half as many again each step up to 262145, with the counts around
#           4096 and 8192)
set -eu
SCRIPT=$(realpath "$1")
CORPUS=$2
shift 2
LEARNS=${LEARNS:-300}
WAIT=${WAIT:-10}
MAX=${MAX:-16000000}
SWEEP=${SWEEP:-"$(seq 1000 1010) 1501 2003 2251 3001 3376 4093 4095 4097 5064 5461 7596 8191 8193 \
    11394 12289 16381 16385 17091 24577 25636 32771 36865 38454 49157 55297 57681 65537 82945 \
    86521 98305 124417 129781 131073 147457 186625 196609 221185 262145"}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brevane-buckets.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
TICKS=$(getconf CLK_TCK)

# The messages, each cut where the engine script stops reading: the largest
# of the corpus, spam and non-spam in turn, and every 25th one a stranger's
# of 32 KB of words never seen before, the most features a learn can bring.
mkdir "$WORK/msgs"
largest() { find "$1" -name '*.eml' -printf '%s %p\n' | sort -k1,1nr -k2 | head -n "$2" | cut -d' ' -f2-; }
mapfile -t SPAM < <(largest "$CORPUS/train/spam" $(((LEARNS + 1) / 2)))
mapfile -t HAM < <(largest "$CORPUS/train/ham" $((LEARNS / 2)))
for ((i = 0; i < LEARNS; i++)); do
    if ((i % 25 == 0)); then
        seq -f "w${i}x%g" 1 9999 | tr '\n' ' ' | head -c 32768 >"$WORK/msgs/$i"
    elif ((i % 2 == 0)); then
        head -c 32768 "${SPAM[i / 2]}" >"$WORK/msgs/$i"
    else
        head -c 32768 "${HAM[i / 2]}" >"$WORK/msgs/$i"
    fi
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# measure N: one line for N buckets.
measure() {
    local n=$1 dir="$WORK/$1" i k reply verb pid t0 t1 share running
    mkdir "$dir"
    for db in spam.db nonspam.db; do
        (cd "$dir" && cssutil -b -r -s "$n" "./$db" >/dev/null 2>&1)
    done
    cd "$dir"
    coproc CRM { exec crm -w 1048576 "$SCRIPT" 2>"$dir/stderr"; }
    pid=$CRM_PID
    local in=${CRM[1]} out=${CRM[0]}
    if ! IFS= read -r -t "$WAIT" -u "$out" reply || [ "$reply" != started ]; then
        echo "$n fails at start: $(tail -n 1 "$dir/stderr")"
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return
    fi
    for ((i = 0; i < LEARNS; i++)); do
        if ((i % 2 == 0)); then verb="train spam"; else verb="train ham"; fi
        printf '\001%s\n%d\n' "$verb" "$(stat -c %s "$WORK/msgs/$i")" >&"$in"
        cat "$WORK/msgs/$i" >&"$in"
        printf '\001boundary\n' >&"$in"
        if IFS= read -r -t "$WAIT" -u "$out" reply && [ "$reply" = done ]; then
            continue
        fi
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
            if ((running >= 18)); then
                echo "$n spins at learn $((i + 1)) cpu $share%"
            else
                echo "$n stalls at learn $((i + 1)) cpu $share%"
            fi
        fi
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        cd "$WORK"
        rm -rf "$dir"
        return 1
    done
    printf '\001quit\n0\n\001boundary\n' >&"$in"
    wait "$pid" 2>/dev/null || true
    echo "$n ok $LEARNS density $(cssutil -b -r ./spam.db | awk '/packing density/ { print $NF }')"
    cd "$WORK"
    rm -rf "$dir"
}

# chain N: the rebuild chain from N.
chain() {
    local n=$1 next k
    measure "$n" || return 0
    while ((n * 3 / 2 <= MAX)); do
        next=$((n * 3 / 2))
        for ((k = 0; k <= 4; k++)); do
            measure $((next + k)) && break
        done
        ((k <= 4)) || return 0
        n=$((next + k))
    done
}

if [ $# -gt 0 ]; then
    for n in "$@"; do measure "$n" || true; done
    exit 0
fi
# The three parts side by side, told in order.
{ echo "== the utility's own size and its rebuild chain"; chain 1048577; } >"$WORK/1" &
{ echo "== the shipped masters' size and its rebuild chain"; chain 262145; } >"$WORK/2" &
{
    echo "== small counts"
    for n in $SWEEP; do measure "$n" || true; done
} >"$WORK/3" &
wait
cat "$WORK/1" "$WORK/2" "$WORK/3"
