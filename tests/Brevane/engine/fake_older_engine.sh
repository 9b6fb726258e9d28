#!/bin/sh
# Stands in for the older engine in the client's tests. Run as
#   sh fake_older_engine.sh MODE --user-dir DIR
# MODE "1" or "0": the expiry answer; "maybe": an answer that is neither;
# "crash": exits without answering the train count; "cut": answers the Bayes
# version with no line end and exits; "long": answers it with a line of
# 10,241 characters.
mode=$1
[ "$2" = --user-dir ] && [ -d "$3" ] || exit 2
cr=$(printf '\r')
boundary=$(printf '\001---Brevane Message Boundary---\002')
while IFS= read -r line; do
    line=${line%"$cr"}
    case "$line" in
    *'---Brevane: Get Train Count---'*)
        [ "$mode" = crash ] && exit 3
        printf '12\r\n34\r\n' ;;
    *'---Brevane: Get Bayes Version---'*)
        case "$mode" in
        cut) printf 3; exit 0 ;;
        long) printf '%010239d\r\n' 3 ;;
        *) printf '3\r\n' ;;
        esac ;;
    *'---Brevane: Expiry Due---'*) printf '%s\r\n' "$mode" ;;
    *'---Brevane: Expire Now---'*) printf 'done\r\n' ;;
    *'---Brevane: Train Message---'*)
        IFS= read -r kind
        n=0
        while IFS= read -r body && [ "${body%"$cr"}" != "$boundary" ]; do n=$((n + 1)); done
        # learned: the body's lines, negative for ham
        [ "${kind%"$cr"}" = ham ] && n=$((0 - n))
        printf '%s\r\n%s\r\n' "$n" "$boundary" ;;
    *'---Brevane: Rewrite Message---'*)
        printf 'X-Spam-Status: Yes, score=7.5 required=5.0\r\n'
        while IFS= read -r body && [ "${body%"$cr"}" != "$boundary" ]; do printf '%s\n' "$body"; done
        printf '\001---Brevane: SPAM---\002\r\n' ;;
    *'---Brevane: Quit---'*) exit 0 ;;
    esac
done
