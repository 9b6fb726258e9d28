# shellcheck shell=sh
# The command-line conventions every script of scripts/ shares; sourced (before
# the script changes folder), not run.
# A script's usage is its header comment: the comment lines after the first
# line, up to the first line that is not a comment.
#   -h, --help   the usage, exit status 0, before anything else happens
#   --           the end of the options: what follows is taken as arguments
#   an option the script does not know, or an argument it cannot take: one
#   line on standard error and exit status 2

# A CDPATH of the caller's would send the scripts' relative cd to another tree.
unset CDPATH
SCRIPT="scripts/$(basename "$0")"
SCRIPT_FILE="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$SCRIPT_FILE"; }

refuse() {
    echo "$SCRIPT: $1 (see $SCRIPT --help)" >&2
    exit 2
}

# help_asked ARGS...: the usage and exit 0 when -h or --help comes before any --.
help_asked() {
    for a in "$@"; do
        case "$a" in
        --) return 0 ;;
        -h | --help) usage; exit 0 ;;
        esac
    done
}

# no_arguments ARGS...: for a script that takes none (a lone -- is fine).
no_arguments() {
    help_asked "$@"
    if [ "${1:-}" = -- ]; then
        shift
    else
        case "${1:-}" in -?*) refuse "unknown option $1" ;; esac
    fi
    [ $# -eq 0 ] || refuse "takes no arguments, not '$1'"
}

# whole_number NAME VALUE: refuses VALUE unless it is a whole number from 1 to
# 999999 (six digits at most, so that any reader of it holds it).
whole_number() {
    case "$2" in
    "" | *[!0-9]* | 0* | ???????*) refuse "$1 takes a whole number from 1 to 999999, not '$2'" ;;
    esac
}
