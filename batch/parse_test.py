#!/usr/bin/python3
"""Process tests of id3sift-batch --parse.

Files made by the tag writers Debian ships (mid3v2, eyeD3, id3v2, mutagen,
and lame when installed) hold the values they were given, UTF-16 comments
and lyrics of 2.2 and 2.3 tags among them, and carry no damage; over those,
the fixtures and hand-made tags, every key and value equals what
python3-mutagen reads (mutagen.id3.ID3, translate=False);
the order, the errors, the exit status and -j are those of the default mode;
every jsonl line is a JSON object, its members in their order, with the
audio's; the audio costs one read more per file at most (strace); with
--index, --parse runs keep rows of their own and reuse them (the same
output, audio included), and neither mode touches the other's rows.

Usage: parse_test.py ID3SIFT_BATCH FIXTURE_DIR. Exits 77 (skipped) when a
writer or mutagen is missing.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    from mutagen.id3 import ID3
except ImportError:
    print("python3-mutagen is not installed: skipped")
    sys.exit(77)

BATCH, FIXTURES = sys.argv[1], sys.argv[2]
for tool in ("mid3v2", "eyeD3", "id3v2"):
    if shutil.which(tool) is None:
        print(tool + " is not installed: skipped")
        sys.exit(77)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def batch(*args, cwd=None):
    r = subprocess.run([BATCH, *args], capture_output=True, cwd=cwd)
    return r.returncode, r.stdout, r.stderr


def records(*args):
    status, out, err = batch("--parse", "-f", "jsonl", *args)
    lines = out.decode("utf-8").splitlines()
    return status, [json.loads(line) for line in lines], err


# Some MPEG audio: frames of 417 bytes (MPEG-1 layer III, 128 kbit/s, 44.1 kHz).
AUDIO = (b"\xff\xfb\x90\x00" + b"\x00" * 413) * 12
PNG = bytes.fromhex("89504e470d0a1a0a") + b"\x00" * 1200


def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


def tag(major, body, flags=0):
    return b"ID3" + bytes([major, 0, flags]) + syncsafe(len(body)) + body


def frame(major, fid, data, flags=0):
    size = struct.pack(">I", len(data)) if major == 3 else syncsafe(len(data))
    return fid + size + bytes([0, flags]) + data


work = tempfile.mkdtemp(prefix="id3sift-parse-test-")
try:
    def made(name, command, *options):
        path = os.path.join(work, "writers", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(AUDIO)
        subprocess.run([command, *options, path], check=True, capture_output=True)
        return path

    png = os.path.join(work, "cover.png")
    with open(png, "wb") as f:
        f.write(PNG)

    # Each writer with values that the byte scan gets wrong: non-ASCII text,
    # leading digits, a cover before or after the texts, several frames.
    given = {
        made("mid3v2.mp3", "mid3v2", "-t", "Café", "-a", "Björk", "-A", "50 Cent", "-y", "1989",
             "-T", "1/10", "-g", "Rock", "-c", "note:a comment:eng", "--TXXX", "mood:calm",
             "-p", png + ":Front:3:image/png"): {
            "TIT2": ["Café"], "TPE1": ["Björk"], "TALB": ["50 Cent"], "TDRC": ["1989"],
            "TRCK": ["1/10"], "TCON": ["Rock"], "COMM:note:eng": ["a comment"],
            "TXXX:mood": ["calm"],
            "APIC:Front": {"mime": "image/png", "type": 3, "description": "Front", "size": len(PNG)}},
        made("eyed3-v24.mp3", "eyeD3", "--to-v2.4", "--add-image", png + ":FRONT_COVER:cover",
             "-t", "Naïve", "-a", "Sigur Rós", "-A", "1989", "--recording-date", "2001", "-n", "3",
             "--user-text-frame", "key:välue", "-c", "hello"): {
            "TIT2": ["Naïve"], "TPE1": ["Sigur Rós"], "TALB": ["1989"], "TDRC": ["2001"],
            "TRCK": ["03"], "TXXX:key": ["välue"], "COMM::eng": ["hello"],
            "APIC:cover": {"mime": "image/png", "type": 3, "description": "cover", "size": len(PNG)}},
        made("eyed3-v23-utf16.mp3", "eyeD3", "--to-v2.3", "--encoding", "utf16", "-t", "Ünïcode",
             "-a", "日本語", "-A", "Ålbum", "--recording-date", "1977"): {
            "TIT2": ["Ünïcode"], "TPE1": ["日本語"], "TALB": ["Ålbum"], "TYER": ["1977"]},
        made("id3v2.mp3", "id3v2", "-2", "-t", "50 Cent", "-a", "1989 Band", "-A", "Plain",
             "-y", "1999", "-T", "7/9", "-c", "d:comment text:eng"): {
            "TIT2": ["50 Cent"], "TPE1": ["1989 Band"], "TALB": ["Plain"], "TYER": ["1999"],
            "TRCK": ["7/9"], "COMM:d:eng": ["comment text"]},
    }
    status, got, err = records(*given)
    check(status == 0 and err == b"", "writer files: exit %d, stderr %r" % (status, err))
    for record, (path, values) in zip(got, given.items()):
        check(record["path"] == path, "writer files in order: " + record["path"])
        for key, value in values.items():
            check(record["frames"].get(key) == value,
                  "%s: %s is %r, given %r" % (os.path.basename(path), key,
                                              record["frames"].get(key), value))

    # Hand-made tags with the structure a writer rarely uses.
    hand = os.path.join(work, "hand")
    os.makedirs(hand)
    big = "x" * 300
    hand_tags = {
        "unsync23.mp3": tag(3, b"TIT2\x00\x00\x00\x05\x00\x00\x00\xff\x00\xe9t\xff\x00"
                            + frame(3, b"TPE1", b"\x00A"), 0x80),
        "plain-sizes24.mp3": tag(4, b"TIT2" + struct.pack(">I", 301) + b"\x00\x00\x00"
                                 + big.encode() + frame(4, b"TPE1", b"\x00A")),
        "zlib23.mp3": tag(3, frame(3, b"TIT2", struct.pack(">I", 8) + zlib.compress(b"\x00zipped!"),
                                   0x80) + frame(3, b"TALB", b"\x00B")),
        "dli24.mp3": tag(4, frame(4, b"TIT2", syncsafe(3) + b"\x00ab", 0x01)
                         + frame(4, b"TPE1", b"\x00a\xff\x00b", 0x02)),
        "ext24.mp3": tag(4, syncsafe(6) + b"\x01\x00" + frame(4, b"TIT2", b"\x00t"), 0x40),
        "multi24.mp3": tag(4, frame(4, b"TPE1", b"\x03A\x00B\x00")
                           + frame(4, b"TCON", b"\x01\xff\xfex\x00\x00\x00\xfe\xff\x00y")
                           + frame(4, b"USLT", b"\x00engd\x00line one\nline two")
                           + frame(4, b"WXXX", b"\x00site\x00http://e.example/")
                           + frame(4, b"WOAR", b"http://a.example/")),
        "v22.mp3": tag(2, b"TT2\x00\x00\x04\x00Old" + b"TYE\x00\x00\x05\x001999"
                       + b"COM\x00\x00\x07\x00engd\x00c" + b"PIC\x00\x00\x0a\x00PNG\x03p\x00" + b"1234"),
        "padded.mp3": tag(3, frame(3, b"TIT2", b"\x00t") + b"\x00" * 500),
    }
    for name, data in hand_tags.items():
        with open(os.path.join(hand, name), "wb") as f:
            f.write(data + AUDIO)
    # Empty values and trailing terminators, as each version reads them
    # (compared with mutagen only, outside the tree the runs below walk).
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    empty_tags = {
        "empty24.mp3": tag(4, frame(4, b"TIT2", b"\x03a\x00\x00") + frame(4, b"TALB", b"\x03\x00")
                           + frame(4, b"TOPE", b"\x03") + frame(4, b"TCON", b"\x01\xff\xfe")
                           + frame(4, b"TXXX", b"\x03d\x00") + frame(4, b"TXXX", b"\x03e\x00\x00")
                           + frame(4, b"COMM", b"\x03enge\x00\x00")
                           + frame(4, b"USLT", b"\x03engd\x00\x00") + frame(4, b"WXXX", b"\x03d\x00")),
        "empty23.mp3": tag(3, frame(3, b"TIT2", b"\x00\x00") + frame(3, b"TALB", b"\x00")
                           + frame(3, b"TOPE", b"\x00\x00\x00a") + frame(3, b"TPE1", b"\x00a\x00b\x00\x00")
                           + frame(3, b"TCON", b"\x01\xff\xfe\x00\x00\x00\x00")
                           + frame(3, b"TXXX", b"\x00d\x00\x00") + frame(3, b"COMM", b"\x00engd\x00")),
    }
    for name, data in empty_tags.items():
        with open(os.path.join(empty, name), "wb") as f:
            f.write(data + AUDIO)

    # Every key and value against mutagen's.
    def mutagen_view(path):
        frames = {}
        for key, f in ID3(path, translate=False, load_v1=False).items():
            fid = key[:4]
            if fid == "APIC":
                frames[key] = {"mime": f.mime, "type": int(f.type), "description": f.desc,
                               "size": len(f.data)}
            elif fid.startswith("W"):
                frames[key] = f.url
            elif fid == "USLT":
                frames[key] = [f.text]
            elif hasattr(f, "text"):
                frames[key] = [str(t) for t in f.text]
        return frames

    compared = list(given) + sorted(os.path.join(hand, n) for n in hand_tags) + sorted(
        os.path.join(empty, n) for n in empty_tags) + sorted(
        os.path.join(FIXTURES, n) for n in os.listdir(FIXTURES) if n.endswith(".mp3"))
    status, got, err = records(*compared)
    check(status == 0, "mutagen set: exit %d" % status)
    check(len(got) == len(compared), "mutagen set: %d records" % len(got))
    read_by_both = 0
    for record, path in zip(got, compared):
        ours = {k: v for k, v in record["frames"].items()
                if not (isinstance(v, dict) and "mime" not in v)}
        try:
            theirs = mutagen_view(path)
        except Exception:  # a tag mutagen refuses (lame-padded: padding past the end)
            continue
        read_by_both += 1
        check(ours == theirs, "%s: ours %r, mutagen's %r" % (os.path.basename(path), ours, theirs))
    check(read_by_both >= len(compared) - 2, "mutagen read only %d files" % read_by_both)

    # UTF-16 comments and lyrics of 2.2 and 2.3 tags, with and without a
    # description, from each writer that makes them: the values given, the
    # reference reader's keys and values, and no damage.
    utf16 = os.path.join(work, "utf16")
    os.makedirs(utf16)
    lyrics = os.path.join(work, "lyrics.txt")
    with open(lyrics, "w", encoding="utf-8") as f:
        f.write("la la lä\nsecond line")
    from mutagen.id3 import COMM, USLT

    def mutagen_v23(name, frames):
        path = os.path.join(utf16, name)
        with open(path, "wb") as f:
            f.write(AUDIO)
        t = ID3()
        for fr in frames:
            t.add(fr)
        t.save(path, v2_version=3)
        return path

    wide = {
        mutagen_v23("mutagen-v23.mp3", [
            COMM(encoding=1, lang="eng", desc="", text="Great track"),
            COMM(encoding=1, lang="eng", desc="dë", text="Wïth desc"),
            USLT(encoding=1, lang="eng", desc="", text="la la lä\nsecond line"),
            USLT(encoding=1, lang="deu", desc="dë", text="zwëi")]): {
            "COMM::eng": ["Great track"], "COMM:dë:eng": ["Wïth desc"],
            "USLT::eng": ["la la lä\nsecond line"], "USLT:dë:deu": ["zwëi"]},
        os.path.join(utf16, "eyed3-v23.mp3"): {
            "COMM::eng": ["Great track"], "COMM:dë:eng": ["Wïth desc"],
            "USLT::eng": ["la la lä\nsecond line"], "USLT:dë:eng": ["la la lä\nsecond line"]},
        os.path.join(utf16, "v22.mp3"): {
            "COMM::eng": ["Great track"], "COMM:dë:eng": ["Wïth desc"],
            "USLT::eng": ["la la lä"], "USLT:dë:eng": ["zwëi"]},
    }
    with open(os.path.join(utf16, "eyed3-v23.mp3"), "wb") as f:
        f.write(AUDIO)
    subprocess.run(["eyeD3", "--no-config", "-Q", "--to-v2.3", "--encoding", "utf16",
                    "-c", "Great track", "--add-comment", "Wïth desc:dë",
                    "--add-lyrics", lyrics, "--add-lyrics", lyrics + ":dë",
                    os.path.join(utf16, "eyed3-v23.mp3")], check=True, capture_output=True)

    def u16(text):
        return b"\xff\xfe" + text.encode("utf-16-le")

    def frame22(fid, data):
        return fid + struct.pack(">I", len(data))[1:] + data

    with open(os.path.join(utf16, "v22.mp3"), "wb") as f:
        f.write(tag(2, frame22(b"COM", b"\x01eng" + u16("") + b"\0\0" + u16("Great track") + b"\0\0")
                    + frame22(b"COM", b"\x01eng" + u16("dë") + b"\0\0" + u16("Wïth desc"))
                    + frame22(b"ULT", b"\x01eng" + u16("") + b"\0\0" + u16("la la lä") + b"\0\0")
                    + frame22(b"ULT", b"\x01eng" + u16("dë") + b"\0\0" + u16("zwëi") + b"\0\0"))
                + AUDIO)
    if shutil.which("lame") is not None:
        import wave
        tone = os.path.join(work, "tone.wav")
        w = wave.open(tone, "wb")
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 4000)
        w.close()
        for name, options, values in (
                ("lame-plain.mp3", ["--tc", "Grëat track"], {"COMM::eng": ["Grëat track"]}),
                ("lame-desc.mp3", ["--tv", "COMM=dë=Wïth desc"], {"COMM:dë:eng": ["Wïth desc"]})):
            path = os.path.join(utf16, name)
            subprocess.run(["lame", "--quiet", "--add-id3v2", "--id3v2-only", "--id3v2-utf16",
                            "--tt", "Tïtle", *options, tone, path], check=True, capture_output=True)
            wide[path] = dict(values, TIT2=["Tïtle"])
    else:
        print("lame is not installed: its files are left out")
    status, got, err = records(*wide)
    check(status == 0 and len(got) == len(wide), "UTF-16 comments: exit %d" % status)
    for record, (path, values) in zip(got, wide.items()):
        name = os.path.basename(path)
        check(record["version"] in ("2.2.0", "2.3.0"), "%s: version %s" % (name, record["version"]))
        for key, value in values.items():
            check(record["frames"].get(key) == value,
                  "%s: %s is %r, given %r" % (name, key, record["frames"].get(key), value))
        ours = {k: v for k, v in record["frames"].items()
                if not (isinstance(v, dict) and "mime" not in v)}
        check(ours == mutagen_view(path), "%s: ours %r, mutagen's %r" % (name, ours, mutagen_view(path)))

    # Files from the tag writers carry no damage.
    for record in got + records(*given)[1]:
        check("damage" not in record, "%s: damage %r" % (record["path"], record.get("damage")))

    # Order, errors, exit status and -j: as in the default mode.
    tree = os.path.join(work, "tree")
    shutil.copytree(os.path.join(work, "writers"), os.path.join(tree, "b"))
    shutil.copytree(hand, os.path.join(tree, "a"))
    os.symlink("nowhere.mp3", os.path.join(tree, "a", "dangling.mp3"))
    with open(os.path.join(tree, "notes.txt"), "w") as f:
        f.write("not an mp3\n")
    args = [tree, os.path.join(work, "missing.mp3"), os.path.join(work, "writers", "id3v2.mp3")]
    for fmt in ("report", "jsonl"):
        scan = batch("-j1", "-f", fmt, *args)
        parsed = [batch("-j" + j, "--parse", "-f", fmt, *args) for j in ("1", "3", "16")]
        check(all(p == parsed[0] for p in parsed), fmt + ": -j changes the output")
        status, out, err = parsed[0]
        check(status == scan[0] == 1, fmt + ": exit %d, default mode %d" % (status, scan[0]))
        check(err == scan[2], fmt + ": stderr %r, default mode %r" % (err, scan[2]))
        if fmt == "jsonl":
            ours = [json.loads(line) for line in out.decode().splitlines()]
            theirs = [json.loads(line) for line in scan[1].decode().splitlines()]
            check([r["path"] for r in ours] == [r["path"] for r in theirs], "jsonl: paths in order")
            check([r for r in ours if "error" in r] == [r for r in theirs if "error" in r],
                  "jsonl: error records as in the default mode")
            members = ["path", "version", "frames", "damage", "audio", "v1"]
            check(all([k for k in members if k in r] == list(r) for r in ours
                      if "error" not in r), "jsonl: record members, in their order")
            check(all("audio" in r for r in ours if "error" not in r), "jsonl: audio")
        else:
            heads = [line for line in out.decode().split("\n") if line.startswith("Tags of ")]
            check(len(heads) == 13, "report: %d headings" % len(heads))

    # One file's listing, whole.
    status, out, err = batch("--parse", os.path.join(hand, "multi24.mp3"))
    check(out.decode() == "Tags of %s: ID3v2.4.0\n" % os.path.join(hand, "multi24.mp3")
          + "TPE1 = A\nTPE1 = B\nTCON = x\nTCON = y\n"
          + "USLT:d:eng = line one\nline two\n"
          + "WXXX:site = http://e.example/\nWOAR:http://a.example/ = http://a.example/\n"
          + "audio = MPEG-1 layer III, 44100 Hz, stereo, 128000 bps, 0.313 s\n"
          + "audio header = none\n\n",
          "report listing: %r" % out)

    # --index: --parse runs keep rows of their own, one set per mode; a run
    # in one mode neither reads nor deletes the other's.
    import sqlite3
    import time
    library = os.path.join(work, "library")
    shutil.copytree(tree, library, symlinks=True)
    index = os.path.join(work, "library.idx")
    time.sleep(1.2)  # rows of files changed within the last second are not trusted

    def rows():
        db = sqlite3.connect(index)
        try:
            return tuple(db.execute("SELECT count(*) FROM " + t).fetchone()[0]
                         for t in ("parses", "files"))
        finally:
            db.close()

    def strace(options, args):
        """Runs the program under strace with `options`; the trace's path."""
        trace = os.path.join(work, "trace")
        # A sanitizer's leak check cannot run under ptrace.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        subprocess.run(["strace", "-qq", *options, "-o", trace, BATCH, *args],
                       capture_output=True, env=env)
        return trace

    def opened_mp3(*args):
        if shutil.which("strace") is None:
            return None
        trace = strace(["-f", "-e", "trace=open,openat"], args)
        with open(trace, errors="replace") as f:
            return sum(1 for line in f if '.mp3"' in line and "ENOENT" not in line)

    def preads(*paths):
        """Each file's preads, [(offset, size)], from strace of a -j1 run."""
        if shutil.which("strace") is None:
            return None
        trace = strace(["-e", "trace=openat,pread64,close"], ["-j1", "--parse", *paths])
        reads, open_fds = {}, {}
        with open(trace, errors="replace") as f:
            for line in f:
                if line.startswith("openat(") and '.mp3"' in line and "= -1" not in line:
                    open_fds[line.rsplit("= ", 1)[1].strip()] = line.split('"')[1]
                elif line.startswith("pread64("):
                    fd = line[len("pread64("):].split(",", 1)[0]
                    size, offset = line.rsplit(")", 1)[0].rsplit(", ", 2)[1:]
                    if fd in open_fds:
                        reads.setdefault(open_fds[fd], []).append((int(offset), int(size)))
                elif line.startswith("close("):
                    open_fds.pop(line[len("close("):].split(")", 1)[0], None)
        return reads

    # The audio costs one read more than the tag, at most: of the 20 KiB
    # from the audio's start, what the first 8 KiB do not hold, asked for
    # where the first read ends (or where the audio starts, past it); the
    # tail of 160 bytes, when no read before holds it, as the ID3v1 read did.
    # A file with a 200 KB cover still reads under 64 KiB.
    covered = os.path.join(work, "covered.mp3")
    long_audio = os.path.join(work, "long.mp3")
    cover_tag = tag(3, frame(3, b"APIC", b"\x00image/png\x00\x03\x00" + b"\x89" * 200000)
                    + frame(3, b"TIT2", b"\x00t"))
    with open(covered, "wb") as f:
        f.write(cover_tag + AUDIO * 20 + b"TAG" + b"\x00" * 125)
    with open(long_audio, "wb") as f:
        f.write(tag(3, frame(3, b"TIT2", b"\x00t")) + AUDIO * 20)
    traced = [covered, long_audio] + sorted(os.path.join(hand, n) for n in hand_tags)
    reads = preads(*traced)
    if reads is None:
        print("strace is not installed: the reads are not checked")
    for path in traced if reads is not None else []:
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            head = f.read(10)
        audio_at = 10 + ((head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9])
        first = min(8192, size)
        audio_end = min(audio_at + 20480, size)
        want = [(0, first)]
        if path == covered:
            want.append((len(cover_tag) - 12, 12))  # the window after the cover: TIT2
        if audio_end > first:
            at = max(audio_at, first)
            want.append((at, audio_end - at))
        if size - 160 < min(audio_at, first) or audio_end < size:
            want.append((size - 160, 160))
        got = reads.get(path)
        check(got == want, "%s: preads %r, expected %r" % (os.path.basename(path), got, want))
        check(sum(n for _, n in got or []) < 65536, "%s: 64 KiB or more read" % path)

    files = 12  # the tree's files, the dangling link not counted
    plain = {fmt: batch("--parse", "-f", fmt, library) for fmt in ("report", "jsonl")}
    for fmt in ("report", "jsonl"):
        for j in ("-j1", "-j8"):
            check(batch(j, "--parse", "-f", fmt, "--index", index, library) == plain[fmt],
                  "--parse --index %s %s: not the output without the index" % (fmt, j))
    check(rows() == (files, 0), "--parse --index: rows %r" % (rows(),))
    check(opened_mp3("--parse", "--index", index, library) in (0, None),
          "--parse --index: unchanged files are read again")
    scan_plain = batch("-f", "jsonl", library)
    check(batch("-f", "jsonl", "--index", index, library) == scan_plain,
          "--index after --parse --index: not the default mode's output")
    check(rows() == (files, files), "both modes: rows %r" % (rows(),))
    os.remove(os.path.join(library, "b", "id3v2.mp3"))
    with open(os.path.join(library, "a", "padded.mp3"), "wb") as f:
        f.write(tag(3, frame(3, b"TIT2", b"\x00changed")) + AUDIO)
    status, got, err = records("--index", index, library)
    check([r["frames"] for r in got if r["path"].endswith("padded.mp3")] == [{"TIT2": ["changed"]}],
          "--parse --index: a changed file is read again")
    check(rows() == (files - 1, files), "a --parse run forgets only its rows: %r" % (rows(),))
finally:
    shutil.rmtree(work)

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
