#!/usr/bin/python3
"""The audio properties against python3-mutagen's MP3 info (and ffprobe).

Files are made with lame and ffmpeg from a WAV written here, then given ID3v2
tags (written with mutagen), junk before the first frame, APEv2 and ID3v1
at the end, a hand-made VBRI header, or cut short; the probe's JSON for each
is compared with mutagen.mp3.MP3(path).info: the length within 1 ms, the
bitrate within 0.5 %, every other field exactly. Where ffprobe's duration
and mutagen's length agree, the probe's agrees too.

Where mutagen counts ID3v1 and APEv2 bytes at the end as audio (the length
of a file without a Xing header), the probe is compared with mutagen's
reading of the same file without those tags, and mutagen's own value is
checked to exceed it by exactly their bytes.

With ID3SIFT_BATCH, every file is also read by `id3sift-batch --parse -f
jsonl`, whose "audio" must hold exactly the probe's values (a value the
probe gives as null is absent there), so that the program agrees with
mutagen as the probe does; a file without audio has no "audio" and the
no-audio damage code.

Usage: audio_reference_test.py AUDIO_PROBE [ID3SIFT_BATCH]. Exits 77
(skipped) when mutagen is missing or no encoder is there; a case whose tool
is missing is skipped with its reason.
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

try:
    import mutagen.mp3
    from mutagen.id3 import ID3, TIT2, TPE1, APIC
except ImportError:
    print("python3-mutagen is not installed: skipped")
    sys.exit(77)

PROBE = sys.argv[1]
BATCH = sys.argv[2] if len(sys.argv) > 2 else None
LAME = shutil.which("lame")
FFMPEG = shutil.which("ffmpeg")
FFPROBE = shutil.which("ffprobe")
if not LAME and not FFMPEG:
    print("neither lame nor ffmpeg is installed: skipped")
    sys.exit(77)

MODES = ["stereo", "joint stereo", "dual channel", "mono"]
BITRATE_MODES = {0: "unknown", 1: "CBR", 2: "VBR", 3: "ABR"}
EXACT = ("version", "layer", "mode", "channels", "sample_rate", "bitrate_mode",
         "encoder_info", "encoder_settings", "track_gain", "track_peak", "album_gain",
         "sketchy")

failures = []
skipped = []
compared = 0
work = tempfile.mkdtemp(prefix="id3sift-audio-")


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


def path(name):
    return os.path.join(work, name)


def write_wav(name, channels=2, rate=44100, seconds=2.0):
    frames = int(rate * seconds)
    with wave.open(path(name), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        samples = bytearray()
        for i in range(frames):
            v = int(12000 * math.sin(2 * math.pi * 440 * i / rate)
                     + 6000 * math.sin(2 * math.pi * 1230 * i / rate))
            samples += struct.pack("<h", v) * channels
        w.writeframes(bytes(samples))
    return path(name)


def run(*args):
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def probe(file):
    out = subprocess.run([PROBE, file], capture_output=True, check=True).stdout
    return json.loads(out)


def reference(file):
    try:
        i = mutagen.mp3.MP3(file).info
    except mutagen.mp3.HeaderNotFoundError:
        return None
    return {
        "version": i.version, "layer": i.layer, "mode": MODES[i.mode],
        "channels": i.channels, "sample_rate": i.sample_rate, "bitrate": i.bitrate,
        "bitrate_mode": BITRATE_MODES[int(i.bitrate_mode)], "length": i.length,
        "encoder_info": i.encoder_info, "encoder_settings": i.encoder_settings,
        "track_gain": i.track_gain, "track_peak": i.track_peak,
        "album_gain": i.album_gain, "sketchy": i.sketchy,
    }


def ffprobe_length(file):
    if not FFPROBE:
        return None
    r = subprocess.run([FFPROBE, "-v", "error", "-show_entries", "format=duration",
                        "-of", "default=nw=1:nk=1", file], capture_output=True, text=True)
    try:
        return float(r.stdout.strip())
    except ValueError:
        return None


def batch_agrees(name, file, ours):
    """id3sift-batch --parse -f jsonl gives the probe's audio for `file`."""
    out = subprocess.run([BATCH, "--parse", "-f", "jsonl", file], capture_output=True).stdout
    record = json.loads(out)
    audio = record.get("audio")
    no_audio = [d for d in record.get("damage", []) if d["what"] == "no-audio"]
    if ours is None:
        if audio is not None or not no_audio:
            fail("%s: id3sift-batch gives audio %r and damage %r, the probe none"
                 % (name, audio, record.get("damage")))
        return
    expected = {k: v for k, v in ours.items() if v is not None and k != "frame_offset"}
    if audio != expected or no_audio:
        fail("%s: id3sift-batch gives %r, the probe %r" % (name, audio, expected))
    elif list(audio) != list(expected) or list(record).index("audio") < list(record).index("frames"):
        fail("%s: id3sift-batch's audio members are out of order: %r" % (name, list(audio)))


def compare(name, file, ref=None, expect=None):
    """Compares the probe's reading of `file` with mutagen's (or `ref`)."""
    global compared
    ours = probe(file)
    if BATCH:
        batch_agrees(name, file, ours)
    if ref is None:
        ref = reference(file)
    compared += 1
    if ref is None or ours is None:
        if (ref is None) != (ours is None):
            fail("%s: audio found by %s only" % (name, "mutagen" if ours is None else "the probe"))
        return ours
    for key in EXACT:
        if ours[key] != ref[key]:
            fail("%s: %s is %r, mutagen says %r" % (name, key, ours[key], ref[key]))
    if abs(ours["length"] - ref["length"]) > 0.001:
        fail("%s: length is %r, mutagen says %r" % (name, ours["length"], ref["length"]))
    if abs(ours["bitrate"] - ref["bitrate"]) > 0.005 * max(ref["bitrate"], 1):
        fail("%s: bitrate is %r, mutagen says %r" % (name, ours["bitrate"], ref["bitrate"]))
    ff = ffprobe_length(file)
    if ff is not None and abs(ff - ref["length"]) <= 0.001 and abs(ours["length"] - ff) > 0.001:
        fail("%s: length is %r, ffprobe and mutagen say %r" % (name, ours["length"], ff))
    for key, value in (expect or {}).items():
        if ours[key] != value:
            fail("%s: %s is %r, expected %r" % (name, key, ours[key], value))
    return ours


def read(file):
    with open(file, "rb") as f:
        return f.read()


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def id3v1():
    return b"TAG" + b"Title".ljust(30, b"\0") + b"\0" * 30 * 2 + b"2024" + b"\0" * 30 + b"\x0c"


def apev2():
    item = struct.pack("<II", 6, 0) + b"Artist\0" + b"Nobody"
    size = len(item) + 32
    header = b"APETAGEX" + struct.pack("<IIII", 2000, size, 1, 0xA0000000) + b"\0" * 8
    footer = b"APETAGEX" + struct.pack("<IIII", 2000, size, 1, 0x80000000) + b"\0" * 8
    return header + item + footer


def vbri_stream(audio):
    """A VBRI frame (MPEG-1 layer III, 128 kbit/s) before `audio`'s frames."""
    frames = 0
    at = 0
    while at + 4 <= len(audio) and audio[at] == 0xFF:
        pad = (audio[at + 2] >> 1) & 1
        at += 417 + pad
        frames += 1
    body = (b"VBRI" + struct.pack(">HHHII", 1, 1105, 75, len(audio) + 417, frames)
            + struct.pack(">HHHH", 10, 1, 2, frames // 10 or 1) + b"\0" * 20)
    first = bytearray(b"\xff\xfb\x90\x64" + b"\0" * 413)
    first[36:36 + len(body)] = body
    return bytes(first) + audio


# ---------------------------------------------------------------- encoders
stereo = write_wav("stereo.wav")
mono = write_wav("mono.wav", channels=1)
made = {}
if LAME:
    lame_cases = {
        "lame-cbr": ["-b", "128", stereo],
        "lame-vbr": ["-V", "2", stereo],
        "lame-abr": ["--abr", "160", stereo],
        "lame-mono": ["-m", "m", "-b", "64", stereo],
        "lame-stereo": ["-m", "s", "-b", "192", stereo],
        "lame-mono-vbr": ["-V", "5", mono],
        "lame-mpeg2": ["--resample", "22.05", "-b", "64", stereo],
        "lame-mpeg2-vbr": ["--resample", "24", "-V", "4", stereo],
        "lame-mpeg25": ["--resample", "11.025", "-b", "32", stereo],
        "lame-mpeg25-mono": ["--resample", "8", "-m", "m", "-b", "16", mono],
        "lame-no-header": ["-t", "-b", "128", stereo],
        "lame-no-header-mpeg2": ["-t", "--resample", "16", "-b", "48", stereo],
        "lame-replaygain": ["--replaygain-accurate", "-V", "2", stereo],
    }
    for name, args in lame_cases.items():
        run(LAME, "--quiet", *args, path(name + ".mp3"))
        made[name] = path(name + ".mp3")
else:
    skipped.append("lame cases: lame is not installed")
if FFMPEG:
    for name, args in {"ffmpeg-cbr": ["-b:a", "128k"], "ffmpeg-vbr": ["-q:a", "2"],
                       "ffmpeg-mono": ["-ac", "1", "-b:a", "96k"]}.items():
        r = subprocess.run([FFMPEG, "-loglevel", "error", "-y", "-i", stereo, "-c:a", "libmp3lame",
                            *args, path(name + ".mp3")], capture_output=True)
        if r.returncode == 0:
            made[name] = path(name + ".mp3")
        else:
            skipped.append(name + ": ffmpeg has no libmp3lame")
else:
    skipped.append("ffmpeg cases: ffmpeg is not installed")

for name, file in made.items():
    compare(name, file)

expected_headers = {"lame-cbr": "Info", "lame-vbr": "Xing", "lame-no-header": "none",
                    "ffmpeg-cbr": "Info", "ffmpeg-vbr": "Xing"}
for name, header in expected_headers.items():
    if name in made:
        compare(name + " (header)", made[name], expect={"header": header})
if "lame-vbr" in made:
    compare("lame-vbr (delay)", made["lame-vbr"],
            expect={"encoder_delay": 576, "frames": 78, "frame_offset": 0})

# ---------------------------------------------------------------- around the audio
base = made.get("lame-no-header") or made.get("ffmpeg-cbr")
vbr = made.get("lame-vbr") or made.get("ffmpeg-vbr")
audio = read(base)
stray = b"\xff\xfb\x90\x44" + b"\x01" * 60  # a header whose successor is junk
compare("junk before the first frame", write("junk.mp3", b"\x01" * 3000 + stray + audio))
compare("zeros before the first frame", write("zeros.mp3", b"\0" * 7000 + audio))
compare("junk before a Xing frame", write("junk-xing.mp3", stray + b"\x02" * 500 + read(vbr)))
compare("hand-made VBRI", write("vbri.mp3", vbri_stream(audio)),
        expect={"header": "VBRI", "encoder_info": "FhG", "encoder_delay": 1105})
compare("hand-made VBRI after junk", write("vbri-junk.mp3", b"\x01" * 999 + vbri_stream(audio)))


def tagged(name, source, version=4, picture=0):
    file = write(name, read(source))
    tag = ID3()
    tag.add(TIT2(encoding=3, text="A title with \u00ff\u00fb in it"))
    tag.add(TPE1(encoding=1, text="\u00ff\u00fb\u00ff"))  # 0xFF bytes in the tag's tail
    if picture:
        tag.add(APIC(encoding=0, mime="image/png", type=3, desc="", data=b"\xff\xfb\x90\x44" * picture))
    tag.save(file, v2_version=version)
    return file


compare("ID3v2.4 in front", tagged("v24.mp3", base, 4))
compare("ID3v2.3 with a picture in front", tagged("v23.mp3", vbr, 3, picture=2000))
compare("ID3v2.4 with a picture in front, headerless", tagged("v24-pic.mp3", base, 4, picture=3000))
footer_tag = bytearray(read(tagged("footer.mp3", base, 4)))
real = (footer_tag[6] << 21) | (footer_tag[7] << 14) | (footer_tag[8] << 7) | footer_tag[9]
footer_tag[5] |= 0x10  # the footer repeats the header, "3DI" for "ID3"
with_footer = (bytes(footer_tag[:10 + real]) + b"3DI" + bytes(footer_tag[3:10])
               + bytes(footer_tag[10 + real:]))
compare("ID3v2.4 with its footer", write("footer.mp3", with_footer))

# Tags at the end: not audio. With a Xing frame count mutagen agrees; without
# one, it counts them as audio, so the probe is held to the file without them.
tails = {"ID3v1": id3v1(), "APEv2": apev2(), "APEv2 and ID3v1": apev2() + id3v1()}
for what, tail in tails.items():
    compare(what + " after a Xing stream", write("tail-xing.mp3", read(vbr) + tail))
    file = write("tail.mp3", audio + tail)
    ours = compare(what + " after a headerless stream", file, ref=reference(base))
    counted = reference(file)
    extra = len(tail) * 8 / counted["bitrate"]
    if abs(counted["length"] - ours["length"] - extra) > 0.0005:
        fail("%s: mutagen's length %r is not the probe's %r plus the tag's bytes"
             % (what, counted["length"], ours["length"]))

# Cut short: a Xing stream keeps the length its header gives; a headerless
# one has the length of the bytes left; a few frames are sketchy.
data = read(vbr)
compare("Xing stream cut short", write("cut-xing.mp3", data[: len(data) * 3 // 5]))
compare("Xing frame alone, cut", write("cut-xing-frame.mp3", data[:300]))
compare("headerless stream cut short", write("cut.mp3", audio[: len(audio) // 2 + 123]))
compare("three frames", write("three.mp3", audio[:1253]), expect={"sketchy": True})
compare("one frame", write("one.mp3", audio[:417]))  # no successor: no audio
compare("one frame and a header", write("one-and-a-header.mp3", audio[:421]))

# No audio at all.
compare("empty file", write("empty.mp3", b""))
compare("text", write("text.mp3", b"Not audio at all.\n" * 500))
compare("zeros", write("zeros-only.mp3", b"\0" * 40000))
compare("ID3v2 and ID3v1 only", write("tags-only.mp3", read(tagged("only.mp3", write("x.mp3", b""), 4)) + id3v1()))
compare("stray headers only", write("strays.mp3", stray * 100))

shutil.rmtree(work, ignore_errors=True)
for reason in skipped:
    print("skipped: " + reason)
print("%d files compared with mutagen, %d differences" % (compared, len(failures)))
if compared == 0:
    sys.exit(77)
sys.exit(1 if failures else 0)
