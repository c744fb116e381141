#!/bin/bash
# Makes a small music library at DIR, each file tagged by one of Debian's
# tag writers (mid3v2 of python3-mutagen, eyeD3, id3v2, ffmpeg, lame), on
# which the documentation's "which files" examples are run and their
# answers shown. It holds the cases that a reading of the tag's bytes gets
# wrong: an artist that begins with "noArtist", UTF-16 text, a tag with an
# artist but no title, an ID3v1 tag only, an empty artist, a track twice.
#
# Usage: tagged_library.sh DIR
# Exits 2 when a writer is missing (the caller skips what needs DIR).
set -euo pipefail
# The writers take their arguments as UTF-8 text.
export LC_ALL=C.UTF-8

dir=$1
for tool in mid3v2 eyeD3 id3v2 ffmpeg lame; do
    command -v "$tool" >/dev/null || { echo "tagged_library: $tool is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A short tone, encoded by lame with no tag; a one-pixel PNG for covers.
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=0.2" -ac 1 -ar 22050 \
    "$work/tone.wav"
lame --quiet --preset cbr 32 "$work/tone.wav" "$work/tone.mp3"
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\b\6\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9cc\xf8\xff\xff?\0\5\xfe\2\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xaeB`\x82' \
    >"$work/cover.png"
track() {  # PATH: a copy of the untagged tone
    mkdir -p "$(dirname "$dir/$1")"
    cp "$work/tone.mp3" "$dir/$1"
}
quiet() { "$@" >/dev/null 2>&1; }

album="Anna Lux/Northern Lights"
track "$album/01 Aurora.mp3"
quiet mid3v2 -a "Anna Lux" -A "Northern Lights" -t "Aurora" -T 1/3 -y 2021 \
    --TXXX "REPLAYGAIN_TRACK_GAIN:-6.20 dB" -p "$work/cover.png:Front:3:image/png" \
    "$dir/$album/01 Aurora.mp3"
track "$album/02 Polar Night.mp3"
quiet eyeD3 --encoding utf16 -a "Anna Lux" -A "Northern Lights" -t "Polar Night" -n 2 \
    --user-text-frame "REPLAYGAIN_TRACK_GAIN:-5.10 dB" --add-image "$work/cover.png:FRONT_COVER" \
    "$dir/$album/02 Polar Night.mp3"
track "$album/03 Midnight Sun.mp3"
quiet id3v2 -a "Anna Lux & Zoë" -A "Northern Lights" -t "Midnight Sun" -T 3 \
    "$dir/$album/03 Midnight Sun.mp3"

track "Various/Summer Hits/Heatwave.mp3"
ffmpeg -nostdin -loglevel error -i "$work/tone.mp3" -c copy -metadata artist="The Dunes" \
    -metadata album="Summer Hits" -metadata title="Heatwave" \
    -metadata REPLAYGAIN_TRACK_GAIN="-7.00 dB" -y "$dir/Various/Summer Hits/Heatwave.mp3"
track "Various/Summer Hits/Echo.mp3"
quiet mid3v2 -a "noArtistry" -A "Summer Hits" -t "Echo" "$dir/Various/Summer Hits/Echo.mp3"
track "Various/Summer Hits/Zoë.mp3"
quiet eyeD3 --encoding utf16 -a "Zoë Keating" -A "Summer Hits" -t "Zoë" \
    "$dir/Various/Summer Hits/Zoë.mp3"

# The same track again, tagged by lame as it encodes.
mkdir -p "$dir/Downloads"
lame --quiet --preset cbr 32 --ta "Anna Lux" --tl "Northern Lights" --tt "Aurora" \
    "$work/tone.wav" "$dir/Downloads/aurora.mp3"
# An artist and no title; a title and no artist; an empty artist.
track "Downloads/untitled.mp3"
quiet eyeD3 -a "Solo Artist" "$dir/Downloads/untitled.mp3"
track "Downloads/nameless.mp3"
quiet id3v2 -t "Nameless" "$dir/Downloads/nameless.mp3"
track "Downloads/blank artist.mp3"
quiet mid3v2 -a "" -t "Blank" "$dir/Downloads/blank artist.mp3"
# An ID3v1 tag only, and no tag at all.
track "Old/gramophone.mp3"
quiet id3v2 -1 -a "Old Timer" -A "Shellac" -t "Gramophone" "$dir/Old/gramophone.mp3"
track "Old/untagged.mp3"
