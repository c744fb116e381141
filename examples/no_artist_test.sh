#!/bin/sh
# no_artist over a small tree: the fixtures (each names an artist), a tag
# whose artist merely begins with the scan's placeholder word, a tag with
# an empty TPE1 and a file with no tag at all. Only the last two name no
# artist. Then the library of doc/tagged_library.sh, where it can be made.
# Usage: no_artist_test.sh NO_ARTIST FIXTURES
set -eu
program=$1 fixtures=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp "$fixtures"/*.mp3 "$tree"/
# ID3v2.3, one TPE1 frame: "noArtistry" (11 bytes with its encoding byte),
# then one whose only value is empty (1 byte).
printf 'ID3\003\000\000\000\000\000\025TPE1\000\000\000\013\000\000\000noArtistry' >"$tree/noartistry.mp3"
printf 'ID3\003\000\000\000\000\000\013TPE1\000\000\000\001\000\000\000' >"$tree/empty-artist.mp3"
printf 'no tag here' >"$tree/untagged.mp3"
expected=$(printf '%s\n' "$tree/empty-artist.mp3" "$tree/untagged.mp3")
actual=$("$program" -j 4 "$tree")
if [ "$actual" != "$expected" ]; then
    printf 'no_artist listed:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
    exit 1
fi
# The library of the README's questions, tagged by Debian's writers (where
# they are installed): the same three files as its "without an artist".
library=$tree/library
if bash "$fixtures/../../doc/tagged_library.sh" "$library" 2>/dev/null; then
    expected=$(printf '%s\n' "$library/Downloads/blank artist.mp3" "$library/Downloads/nameless.mp3" \
        "$library/Old/untagged.mp3")
    actual=$("$program" "$library")
    if [ "$actual" != "$expected" ]; then
        printf 'no_artist listed:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
        exit 1
    fi
fi
