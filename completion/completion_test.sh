#!/bin/bash
# Checks the bash completions of id3sift and id3sift-batch, once with plain
# bash and once with the bash-completion helpers loaded.
# Usage: completion_test.sh [COMPLETION_DIR [BASH_COMPLETION_SCRIPT]]
# COMPLETION_DIR holds one completion file per command, named after it
# (default: this script's directory).
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
completion_dir=$(realpath "${1:-$here}")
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
touch sub/d.mp3 sub/e.txt sub/F.Mp3 sub/g.flac sub/H.FLAC sub/i.tar.gz

# Cases: words after the command name (the last one is being completed)
# and the expected replies, sorted and separated by blanks.
id3sift_cases=(
    '-|--help --version -h -v'
    '--v|--version'
    '--h|--help'
    # Directories and .mp3 in any case, as for id3sift-batch.
    '|a.mp3 b.MP3 sub'
    'a|a.mp3'
    'c|'
    'sub/|sub/F.Mp3 sub/d.mp3'
    'a.mp3 |'
    'a.mp3 -|'
)

batch_options='--all-files --changes --exclude= --ext= --files-from= --follow --format= --help --hidden'
batch_options+=' --index= --jobs= --list --max-depth= --no-progress --null --one-file-system --parse'
batch_options+=' --progress --version -0 -L -T -a -f -h -j -v -x'
id3sift_batch_cases=(
    "-|$batch_options"
    '--f|--files-from= --follow --format='
    '--no|--no-progress'
    '--l|--list'
    '--p|--parse --progress'
    # Paths: directories and .mp3 in any case; every file with -a.
    '|a.mp3 b.MP3 sub'
    'sub/|sub/F.Mp3 sub/d.mp3'
    'c|'
    '-a |a.mp3 b.MP3 c.txt sub'
    '--all-files sub/|sub/F.Mp3 sub/H.FLAC sub/d.mp3 sub/e.txt sub/g.flac sub/i.tar.gz'
    # --ext: its extensions in place of .mp3, in any case, dot or not.
    '--ext=flac sub/|sub/H.FLAC sub/g.flac'
    '--ext .FLAC --ext mp3 sub/|sub/F.Mp3 sub/H.FLAC sub/d.mp3 sub/g.flac'
    '--ext=tar.gz -x sub/|sub/i.tar.gz'
    '--ext=txt |c.txt sub'
    '--e|--exclude= --ext='
    '--m|--max-depth='
    '--o|--one-file-system'
    # Options go on after paths, and stop at "--".
    'a.mp3 --ver|--version'
    '-- -|'
    '-- |a.mp3 b.MP3 sub'
    '-- -a |a.mp3 b.MP3 sub'
    # Option values, as separate words and after "=".
    '-f |jsonl report'
    '-f j|jsonl'
    '--format=|jsonl report'
    '--format=r|report'
    '-j |'
    '--jobs=|'
    '--ext=|'
    '--ext |'
    '--exclude=|'
    '--exclude |'
    '--max-depth=|'
    '-T |a.mp3 b.MP3 c.txt sub'
    '--files-from=s|sub'
    '--index c|c.txt'
    '--index=s|sub'
    '--help=|'
)

# Sets COMP_LINE, COMP_POINT, COMP_WORDS and COMP_CWORD as bash does for
# completing at the end of "COMMAND WORDS": split at blanks, and with "=" a
# word of its own, as the default COMP_WORDBREAKS makes it.
set_comp_words()
{
    local word rest
    local -a blank_words
    COMP_LINE="$1 $2"
    COMP_POINT=${#COMP_LINE}
    read -r -a blank_words <<<"$COMP_LINE"
    COMP_WORDS=()
    for word in "${blank_words[@]}"; do
        while [[ $word == *=* ]]; do
            rest=${word#*=}
            [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
            COMP_WORDS+=('=')
            word=$rest
        done
        [[ -n $word ]] && COMP_WORDS+=("$word")
    done
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

# run_cases MODE COMMAND FUNCTION CASE...: runs each case in the current
# shell; prints one line per failure and a last line with their number.
run_cases()
{
    local mode=$1 command=$2 function=$3 entry line expected got failures=0
    shift 3
    for entry in "$@"; do
        line=${entry%%|*}
        expected=${entry#*|}
        set_comp_words "$command" "$line"
        COMPREPLY=()
        "$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
        if [[ $got != "$expected" ]]; then
            echo "FAIL [$mode] '$command $line': expected '$expected', got '$got'"
            failures=$((failures + 1))
        fi
    done
    echo "$failures"
}

passed=0
failed=0
for command in id3sift id3sift-batch; do
    function=_${command//-/_}
    case $command in
        id3sift) cases=("${id3sift_cases[@]}") ;;
        id3sift-batch) cases=("${id3sift_batch_cases[@]}") ;;
    esac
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
            source "$completion_dir/$command"
            [[ $(complete -p "$command" 2>/dev/null) == *"-F $function $command" ]] ||
                { echo "FAIL [$mode] $command completion not registered"; exit 1; }
            run_cases "$mode" "$command" "$function" "${cases[@]}"
        ) || { echo "$output"; failed=$((failed + ${#cases[@]})); continue; }
        mode_failures=${output##*$'\n'}
        [[ $output == *$'\n'* ]] && echo "${output%$'\n'*}"
        failed=$((failed + mode_failures))
        passed=$((passed + ${#cases[@]} - mode_failures))
    done
done

echo "completion: $passed passed, $failed failed"
((failed == 0))
