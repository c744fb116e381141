#!/bin/bash
# Runs the examples of README.md, of every page doc/*.md and of the manual
# pages, so that they cannot drift from what the programs, the library and
# the Python module do.
#
# Usage: examples_test.sh SOURCE_DIR BUILD_DIR ID3SIFT ID3SIFT_BATCH
#   SOURCE_DIR     the repository (README.md, doc/*.md, doc/*.1, tests/fixtures)
#   BUILD_DIR      the build tree, seen by the examples as ./build; its
#                  libid3sift.so and Python module (python/) run the C++
#                  and Python examples
#   ID3SIFT, ID3SIFT_BATCH  the built programs, put first on PATH
#
# What counts as an example:
#   README.md, doc/*.md
#               every fenced block marked sh, bash or shell; a block marked
#               console, or a plain fenced block whose first line begins
#               with "$ " (a transcript); a block marked cpp (a program,
#               built with c++ -std=c++17 against the build's library, then
#               run) or python (run by /usr/bin/python3 with the build's
#               module). A text block right after a cpp or python block is
#               the standard output it must give, byte for byte.
#   doc/*.1     every .EX/.EE block in the EXAMPLES section; roff escapes
#               are turned back into the characters a reader sees (\- is -,
#               \(ti is ~, \e is \, ...), and an escape this script does not
#               know fails the test. Blocks elsewhere run only when
#               annotated "sh" or "sql" (below).
# A block is a bash script, run with -e -o pipefail; its exit status must be
# 0. A transcript is a list of "$ COMMAND" lines, each followed by the
# output it shows: stdout must equal that output byte for byte (a command
# with no line under it shows no output, which is not checked).
#
# Where they run: a scratch directory set up as a copy of the repository
# root (tests/fixtures, and song.mp3 there), with ./build the build tree,
# HOME a scratch home whose ~/Music holds the library doc/tagged_library.sh
# makes with Debian's tag writers (where they are not all installed: the
# fixtures and an untagged file in two album directories), ./Music the same
# directory, LC_ALL=C, and the built programs first on PATH.
# The blocks run in the order of each document, in the same home, so a
# query can read the index an earlier example made.
#
# Annotations: an example that cannot run as written is annotated just
# before its block, invisibly to readers: in Markdown an HTML comment
#     <!-- doc-test: DIRECTIVE; DIRECTIVE... -->
# and in a manual page a roff comment
#     .\" doc-test: DIRECTIVE; DIRECTIVE...
# Each annotation applies to the next block; directives are separated by
# ";", so none holds one. Directives:
#     skip REASON         not run; the reason is printed (a build, an
#                         install as root, a host that is not there)
#     needs CMD...        skipped, with that reason, when a CMD is not
#                         installed (jq, sqlite3, parallel, ssh)
#     replace OLD => NEW  a stand-in: the text OLD of the block is replaced
#                         by NEW before it runs (a host list by "-S :", a
#                         crontab time by nothing, /music by ~/Music);
#                         repeatable, applied in order
#     status N            the exit status expected (default 0)
#     library             skipped when ~/Music is not the tagged library
#                         (a tag writer is missing): its output is shown
#     sh                  run this block as a script (outside EXAMPLES, or
#                         a plain Markdown block)
#     sql                 the block is SQL for sqlite3(1) on an index of
#                         ~/Music (made by id3sift-batch --index, with and
#                         without --parse)
# An unknown directive fails the test.
set -u

if (($# != 4)); then
    echo "usage: examples_test.sh SOURCE_DIR BUILD_DIR ID3SIFT ID3SIFT_BATCH" >&2
    exit 2
fi
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
id3sift=$(realpath "$3")
id3sift_batch=$(realpath "$4")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
home=$work/home
mkdir -p "$work/bin" "$work/blocks" "$repo/tests" "$home/Music/Lame Maker/Encoder Tests" \
    "$home/Music/Various/Odd Ones"
ln -s "$id3sift" "$work/bin/id3sift"
ln -s "$id3sift_batch" "$work/bin/id3sift-batch"
ln -s "$build_dir" "$repo/build"
cp -R "$source_dir/tests/fixtures" "$repo/tests/fixtures"
cp "$source_dir/tests/fixtures/lame-tags.mp3" "$repo/song.mp3"
ln -s "$home/Music" "$repo/Music"
library=
if bash "$source_dir/doc/tagged_library.sh" "$work/library" 2>"$work/library.err"; then
    rm -rf "$home/Music"
    mv "$work/library" "$home/Music"
    library=yes
else
    library_missing="the tagged library: $(head -1 "$work/library.err")"
    cp "$source_dir"/tests/fixtures/lame-*.mp3 "$home/Music/Lame Maker/Encoder Tests/"
    cp "$source_dir"/tests/fixtures/{eyed3,ffmpeg,mid3v2,id3v2}-*.mp3 "$home/Music/Various/Odd Ones/"
    # An MPEG audio frame header and silence: no tag, so no artist.
    { printf '\377\373\220\144'; head -c 2000 /dev/zero; } >"$home/Music/Various/untagged.mp3"
fi
# What the C++ and Python examples run with.
module_dir=$build_dir/python
compgen -G "$module_dir/id3sift/_id3sift*.so" >/dev/null || module_dir=

# extract_markdown FILE / extract_roff FILE: write each example block of FILE
# as $work/blocks/NNNN.{where,kind,notes,body}; kind is sh, transcript, sql
# or none (a block that is not an example, unless annotated).
extract_markdown() {
    awk -v out="$work/blocks" -v name="${1#"$source_dir"/}" -v start="$(ls "$work/blocks" | wc -l)" '
        function finish() {
            if (kind == "none" && notes ~ /(^|; *)(sh|sql)( *;|$)/) kind = "sh"
            if (kind == "none" && body ~ /^\$ /) kind = "transcript"
            if (notes ~ /(^|; *)sql( *;|$)/) kind = "sql"
            # The output of the program just before.
            if (lang == "text" && program != "" && notes == "") {
                printf "%s", body > (program ".expect"); close(program ".expect")
                program = ""; notes = ""; body = ""; inblock = 0
                return
            }
            program = ""
            if (kind != "none" || notes != "") {
                n++; base = sprintf("%s/%06d", out, start + n)
                print where > (base ".where"); close(base ".where")
                print kind > (base ".kind"); close(base ".kind")
                printf "%s", notes > (base ".notes"); close(base ".notes")
                printf "%s", body > (base ".body"); close(base ".body")
                if (kind == "cpp" || kind == "python") program = base
            }
            notes = ""; body = ""; inblock = 0
        }
        inblock && /^```[ \t]*$/ { finish(); next }
        inblock { body = body $0 "\n"; next }
        /^<!-- *doc-test:.*-->[ \t]*$/ {
            line = $0; sub(/^<!-- *doc-test: */, "", line); sub(/ *-->[ \t]*$/, "", line)
            notes = notes (notes == "" ? "" : "; ") line; next
        }
        /^```/ {
            lang = $0; sub(/^```[ \t]*/, "", lang); sub(/[ \t].*/, "", lang)
            kind = (lang == "sh" || lang == "bash" || lang == "shell") ? "sh" : "none"
            if (lang == "console") kind = "transcript"
            if (lang == "cpp" || lang == "python") kind = lang
            where = name ":" NR; inblock = 1; next
        }
        END { if (inblock) { print name ": unterminated code block at " where > "/dev/stderr"; exit 1 } }
    ' "$1"
}

extract_roff() {
    awk -v out="$work/blocks" -v name="${1#"$source_dir"/}" -v start="$(ls "$work/blocks" | wc -l)" '
        function finish() {
            if (notes ~ /(^|; *)sql( *;|$)/) kind = "sql"
            else if (kind == "none" && notes ~ /(^|; *)sh( *;|$)/) kind = "sh"
            if (kind == "sh" && body ~ /^\$ /) kind = "transcript"
            if (kind != "none" || notes != "") {
                n++; base = sprintf("%s/%06d", out, start + n)
                print where > (base ".where"); close(base ".where")
                print kind > (base ".kind"); close(base ".kind")
                printf "%s", notes > (base ".notes"); close(base ".notes")
                printf "%s", body > (base ".body"); close(base ".body")
            }
            notes = ""; body = ""; inblock = 0
        }
        # What a reader sees of an example line; an unknown escape is an error.
        function plain(s,   rest) {
            gsub(/\\e|\\\(rs/, "\001", s)
            gsub(/\\-/, "-", s); gsub(/\\\(ti/, "~", s); gsub(/\\\(aq/, "\047", s)
            gsub(/\\\(dq/, "\"", s); gsub(/\\\(ha/, "^", s); gsub(/\\\(or/, "|", s)
            gsub(/\\\(lq|\\\(rq/, "\"", s); gsub(/\\&/, "", s); gsub(/\\f[BIRP]/, "", s)
            gsub(/\\~/, " ", s)
            if (index(s, "\\")) {
                rest = substr(s, index(s, "\\"))
                printf "%s:%d: unknown roff escape in an example: %s\n", name, NR, rest > "/dev/stderr"
                failed = 1
            }
            gsub(/\001/, "\\", s)
            return s
        }
        /^\.SH/ { section = $0; sub(/^\.SH[ \t]*/, "", section); gsub(/"/, "", section) }
        /^\.\\" *doc-test:/ {
            line = $0; sub(/^\.\\" *doc-test: */, "", line)
            notes = notes (notes == "" ? "" : "; ") line; next
        }
        inblock && /^\.EE/ { finish(); next }
        inblock && /^\.\\"/ { next }
        inblock && /^[.\047]/ {
            printf "%s:%d: a request inside an example: %s\n", name, NR, $0 > "/dev/stderr"
            failed = 1; next
        }
        inblock { body = body plain($0) "\n"; next }
        /^\.EX/ { kind = (section == "EXAMPLES") ? "sh" : "none"; where = name ":" NR; inblock = 1; next }
        END { exit failed }
    ' "$1"
}

fail() { echo "FAIL $where: $*"; failures=$((failures + 1)); }

# Runs $body as a bash script in the scratch repository; sets rc, and leaves
# stdout and stderr in $work/out and $work/err.
run_script() {
    (cd "$repo" && HOME=$home PATH=$work/bin:$PATH LC_ALL=C \
        timeout 120 bash -e -o pipefail -c "$1") >"$work/out" 2>"$work/err" </dev/null
    rc=$?
}

show_run() {
    printf '  command:\n%s\n' "$(sed 's/^/    /' <<<"$1")"
    [[ -s $work/err ]] && printf '  stderr:\n%s\n' "$(head -20 "$work/err" | sed 's/^/    /')"
}

index_db=
failures=0 passed=0 skipped=0

run_block() {
    local base=$1 kind body notes directive reason="" expect_status=0 old new missing="" cmd
    where=$(<"$base.where") kind=$(<"$base.kind") notes=$(<"$base.notes")
    # Kept whole: a transcript's output may end in empty lines.
    body=$(cat "$base.body"; echo x) body=${body%x}
    local -a directives
    IFS=';' read -r -a directives <<<"$notes"
    for directive in "${directives[@]}"; do
        directive=$(sed 's/^[[:space:]]*//; s/[[:space:]]*$//' <<<"$directive")
        case $directive in
            '' | sh | sql) ;;
            library) [[ -n $library ]] || reason="needs $library_missing" ;;
            skip*) reason=${directive#skip}; reason=${reason# }; reason=${reason:-no reason given} ;;
            needs\ *)
                for cmd in ${directive#needs }; do
                    command -v "$cmd" >/dev/null || missing+=" $cmd"
                done
                ;;
            replace\ *' => '*)
                old=${directive#replace }; old=${old%% => *}; new=${directive#* => }
                [[ $body == *"$old"* ]] || { fail "replace: '$old' is not in the block"; return; }
                body=${body//"$old"/"$new"}
                ;;
            replace\ *' =>') old=${directive#replace }; old=${old% =>}; body=${body//"$old"/} ;;
            status\ *) expect_status=${directive#status } ;;
            *) fail "unknown directive '$directive'"; return ;;
        esac
    done
    [[ -n $missing ]] && reason="needs$missing, not installed"
    if [[ $kind == none ]]; then
        [[ -n $reason ]] || { fail "an annotation on a block that is not an example"; return; }
    fi
    if [[ -n $reason ]]; then
        echo "skip $where: $reason"
        skipped=$((skipped + 1))
        return
    fi

    case $kind in
        sh)
            run_script "$body"
            if [[ $rc != "$expect_status" ]]; then
                fail "exit status $rc, expected $expect_status"; show_run "$body"; return
            fi
            ;;
        sql)
            if [[ -z $index_db ]]; then
                index_db=$work/index.db
                run_script "id3sift-batch --index '$index_db' ~/Music >/dev/null &&
                    id3sift-batch --parse --index '$index_db' ~/Music >/dev/null"
                ((rc == 0)) || { fail "could not make the index for SQL examples"; show_run x; return; }
            fi
            if ! command -v sqlite3 >/dev/null; then
                echo "skip $where: needs sqlite3, not installed"; skipped=$((skipped + 1)); return
            fi
            run_script "sqlite3 -bail -batch '$index_db' <<'ID3SIFT_SQL_END'
$body
ID3SIFT_SQL_END"
            if [[ $rc != 0 || -s $work/err ]]; then fail "sqlite3 exit status $rc"; show_run "$body"; return; fi
            ;;
        cpp | python)
            if [[ $kind == python && -z $module_dir ]]; then
                echo "skip $where: needs the Python module, not built"; skipped=$((skipped + 1)); return
            fi
            # A sanitizer build's library needs its runtime loaded first, which
            # an example built plainly does not do; the plain build runs it.
            if [[ $kind == cpp ]] && nm -D "$build_dir/libid3sift.so" 2>/dev/null |
                    grep -qE ' U __(asan|tsan|ubsan)_'; then
                echo "skip $where: the library is built with a sanitizer"; skipped=$((skipped + 1)); return
            fi
            if [[ $kind == cpp ]]; then
                printf '%s' "$body" >"$work/example.cc"
                if ! c++ -std=c++17 -Wall -Wextra -Werror -I"$source_dir/include" -o "$work/example" \
                    "$work/example.cc" "$build_dir/libid3sift.so" -Wl,-rpath,"$build_dir" 2>"$work/err"; then
                    fail "does not build"; show_run "$body"; return
                fi
                run_script "'$work/example'"
            else
                printf '%s' "$body" >"$work/example.py"
                run_script "PYTHONPATH='$module_dir' /usr/bin/python3 '$work/example.py'"
            fi
            if [[ $rc != "$expect_status" ]]; then
                fail "exit status $rc, expected $expect_status"; show_run "$body"; return
            fi
            if [[ -e $base.expect ]] && ! cmp -s "$base.expect" "$work/out"; then
                fail "output differs from the one shown"
                diff "$base.expect" "$work/out" | head -20 | sed 's/^/    /'
                return
            fi
            ;;
        transcript)
            local line command= expected= have_output=no
            while IFS= read -r line || [[ -n $line ]]; do
                if [[ $line == '$ '* ]]; then
                    [[ -n $command ]] && { check_transcript_step || return; }
                    command=${line#\$ } expected= have_output=no
                else
                    expected+=$line$'\n' have_output=yes
                fi
            done < <(printf '%s' "$body")
            [[ -n $command ]] || { fail "a transcript without a \"\$ \" command line"; return; }
            check_transcript_step || return
            ;;
    esac
    passed=$((passed + 1))
    echo "ok   $where"
}

# One "$ COMMAND" of a transcript against the output shown under it.
check_transcript_step() {
    run_script "$command"
    if [[ $rc != "$expect_status" ]]; then
        fail "'$command': exit status $rc, expected $expect_status"; show_run "$command"; return 1
    fi
    if [[ $have_output == yes ]] && ! printf '%s' "$expected" | cmp -s - "$work/out"; then
        fail "'$command': output differs from the one shown"
        diff <(printf '%s' "$expected") "$work/out" | head -20 | sed 's/^/    /'
        return 1
    fi
    return 0
}

for page in "$source_dir/README.md" "$source_dir"/doc/*.md; do
    extract_markdown "$page" || exit 2
done
for page in "$source_dir"/doc/*.1; do
    extract_roff "$page" || exit 2
done
for base in "$work"/blocks/*.where; do
    run_block "${base%.where}"
done
echo "examples: $passed passed, $skipped skipped, $failures failed"
((failures == 0))
