#!/bin/bash
# Checks the bash completion of id3sift, once with plain bash and once with
# the bash-completion helpers loaded.
# Usage: completion_test.sh [COMPLETION_FILE [BASH_COMPLETION_SCRIPT]]
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
completion_file=$(realpath "${1:-$here/id3sift}")
helpers=${2:-/usr/share/bash-completion/bash_completion}

if [[ ! -r $helpers ]]; then
    echo "completion_test: $helpers not found (install bash-completion)" >&2
    exit 2
fi

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
cd "$workdir" || exit 2
touch a.mp3 b.MP3 c.txt
mkdir sub
touch sub/d.mp3 sub/e.txt

# Cases: words after the command name (the last one is being completed)
# and the expected replies, sorted and separated by blanks.
cases=(
    '-|--help --version -h -v'
    '--v|--version'
    '--h|--help'
    '|a.mp3 b.MP3 sub'
    'a|a.mp3'
    'c|'
    'sub/|sub/d.mp3'
    'a.mp3 |'
    'a.mp3 -|'
)

# Runs every case in the current shell; prints one line per failure and a
# last line with the number of failures.
run_cases()
{
    local mode=$1 entry line expected got failures=0
    for entry in "${cases[@]}"; do
        line=${entry%%|*}
        expected=${entry#*|}
        COMP_LINE="id3sift $line"
        COMP_POINT=${#COMP_LINE}
        read -r -a COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _id3sift id3sift "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
        if [[ $got != "$expected" ]]; then
            echo "FAIL [$mode] 'id3sift $line': expected '$expected', got '$got'"
            failures=$((failures + 1))
        fi
    done
    echo "$failures"
}

passed=0
failed=0
for mode in plain bash-completion; do
    output=$(
        if [[ $mode == bash-completion ]]; then
            # shellcheck source=/dev/null
            source "$helpers" || exit 1
            declare -F _filedir >/dev/null || { echo "FAIL [$mode] _filedir not loaded"; exit 1; }
        else
            declare -F _filedir >/dev/null && { echo "FAIL [$mode] _filedir already defined"; exit 1; }
        fi
        # shellcheck source=/dev/null
        source "$completion_file"
        [[ $(complete -p id3sift 2>/dev/null) == *'-F _id3sift'* ]] ||
            { echo "FAIL [$mode] id3sift completion not registered"; exit 1; }
        run_cases "$mode"
    ) || { echo "$output"; failed=$((failed + ${#cases[@]})); continue; }
    mode_failures=${output##*$'\n'}
    [[ $output == *$'\n'* ]] && echo "${output%$'\n'*}"
    failed=$((failed + mode_failures))
    passed=$((passed + ${#cases[@]} - mode_failures))
done

echo "completion: $passed passed, $failed failed"
((failed == 0))
