#!/usr/bin/env bash
# The bash completion of qv2-encoder-cli: valid bash, the same commands and options as the
# program's own --help (so neither can change without the other), and what it offers at a
# few typical places on a command line.
#   completion_test.sh COMPLETION_SCRIPT QV2_ENCODER_CLI
set -uo pipefail
completion=$1
cli=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

bash -n "$completion" || { echo "FAIL: $completion is not valid bash" >&2; exit 1; }
# shellcheck source=/dev/null
source "$completion"

words_of() { tr ' \n' '\n\n' | sed '/^$/d' | sort -u; }

# The commands: those listed under "Commands:" in --help.
help_commands=$("$cli" --help | sed -n '/^Commands:/,/^[^ C]/p' | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' | sort -u)
offered_commands=$(echo "$_qv2_encoder_cli_commands" | words_of)
[ -n "$help_commands" ] || fail "no commands found in '$cli --help'"
[ "$help_commands" = "$offered_commands" ] ||
    fail "commands differ (< --help, > completion):"$'\n'"$(diff <(echo "$help_commands") <(echo "$offered_commands"))"

# The options: each command's usage and option lines name exactly the command options the completion offers,
# apart from the options every command takes.
globals=$(echo "$_qv2_encoder_cli_global_options" | words_of)
help_globals=$("$cli" --help | sed -n '/^Options/,/^$/p' | grep -o -- '^  --[a-z][a-z-]*' | sed 's/^ *//' | sort -u)
[ "$help_globals" = "$globals" ] ||
    fail "global options differ (< --help, > completion):"$'\n'"$(diff <(echo "$help_globals") <(echo "$globals"))"
for command in $help_commands; do
    # The usage lines and the option lines; the prose may name other commands' options.
    in_help=$("$cli" "$command" --help | grep -E -- '^Usage:|^ +\[|^ +--' | grep -o -- '--[a-z][a-z-]*' | sort -u |
        comm -23 - <(echo "$globals"))
    offered=$(_qv2_encoder_cli_command_options "$command" | words_of)
    [ "$in_help" = "$offered" ] ||
        fail "options of '$command' differ (< --help, > completion):"$'\n'"$(diff <(echo "$in_help") <(echo "$offered"))"
done

# What is offered: the words typed so far (the last one being completed) and the words that
# must be among the offers.
complete_line() {
    COMP_WORDS=(qv2-encoder-cli "$@")
    COMP_CWORD=$(($# ))
    COMPREPLY=()
    _qv2_encoder_cli
    printf '%s\n' "${COMPREPLY[@]}"
}
check() {
    local line=$1 expected=$2 offers word
    read -r -a typed <<<"$line"
    [[ -z $line || $line == *" " ]] && typed+=("")
    offers=$(complete_line "${typed[@]}")
    for word in $expected; do
        grep -qx -- "$word" <<<"$offers" || fail "'qv2-encoder-cli $line' does not offer '$word' (offers: $(echo $offers))"
    done
}
unexpected() {
    local line=$1 word=$2 offers
    read -r -a typed <<<"$line"
    [[ -z $line || $line == *" " ]] && typed+=("")
    offers=$(complete_line "${typed[@]}")
    grep -qx -- "$word" <<<"$offers" && fail "'qv2-encoder-cli $line' offers '$word'"
}
check "tr" "track"
check "" "ports info read goto find-format session"
check "--port sim --baud 9600 mo" "move motor-reverse monitor"
check "--port " "sim"
check "--baud " "9600 115200"
check "--port sim move " "north south east west"
check "--port sim stop " "north south east west all"
check "track " "on off"
check "--port sim pier-side " "east west flip-east flip-west"
check "find-format " "RA DEC"
check "motor-reverse --ra " "on off"
check "format --dec-gray " "on off"
check "calibrate --" "--ra-offset --dec-reverse --port --json"
check "goto --flip " "ask yes no"
check "--json read --" "--count --interval"
check "--" "--port --baud --json --trace --timeout --help --version"
unexpected "track --" "--speed"
unexpected "--port " "--json"
# /dev/pts exists wherever this runs; its numbered entries are ports (the simulator's).
pts=$(ls -d /dev/pts/[0-9]* 2>/dev/null | head -1)
[ -z "$pts" ] || check "--port /dev/pts/" "$pts"

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "completion: all checks passed"
