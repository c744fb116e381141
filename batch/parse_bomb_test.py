#!/usr/bin/python3
"""Process test: id3sift-batch --parse is bounded by what it writes.

A 65 KB file of four zlib frames, each inflating to 16 MiB of 0x01 bytes,
once cost more than a gigabyte and 400 MB of jsonl. Read alone, with -j4
over copies, in both formats and into an index, each run must end with exit
0 or 1, a peak RSS well under the 1 GB the fault cost (300 MB: the target is
64 MiB a thread), bounded output and a limit damage code. A tag of 100,000
frames lists its first 65,536 and says so.

Usage: parse_bomb_test.py ID3SIFT_BATCH
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

BATCH = sys.argv[1]
AUDIO = (b"\xff\xfb\x90\x00" + b"\x00" * 413) * 3
MAX_RSS_KIB = 300 * 1024
MAX_OUTPUT = 64 << 20
SANITIZED = any(v in os.environ for v in ("ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"))

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


def tag23(body):
    return b"ID3\x03\x00\x00" + syncsafe(len(body)) + body


def frame23(fid, data, flags=0):
    return fid + struct.pack(">I", len(data)) + bytes([0, flags]) + data


def run(args, out_path):
    """Exit status and peak RSS (KiB) of one id3sift-batch run."""
    with open(out_path, "wb") as out:
        child = subprocess.Popen([BATCH, *args], stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, usage.ru_maxrss


work = tempfile.mkdtemp(prefix="id3sift-bomb-test-")
try:
    inflated = b"\x01" * (16 << 20)
    squeezed = zlib.compress(inflated, 9)
    bomb = tag23(frame23(b"TIT2", b"\x00Good title")
                 + b"".join(frame23(fid, struct.pack(">I", len(inflated)) + squeezed, 0x80)
                            for fid in (b"TPE1", b"TALB", b"TCOM", b"TIT3"))) + AUDIO
    check(len(bomb) < 100 << 10, "the bomb is %d bytes" % len(bomb))
    one = os.path.join(work, "one")
    os.makedirs(one)
    with open(os.path.join(one, "bomb.mp3"), "wb") as f:
        f.write(bomb)
    many = os.path.join(work, "many")
    os.makedirs(many)
    for k in range(8):
        shutil.copy(os.path.join(one, "bomb.mp3"), os.path.join(many, "%d.mp3" % k))

    out = os.path.join(work, "out")
    for name, args in (("jsonl", ["-f", "jsonl", one]),
                       ("report", ["-f", "report", one]),
                       ("-j4 jsonl", ["-j4", "-f", "jsonl", many]),
                       ("index", ["-f", "jsonl", "--index", os.path.join(work, "idx"), many])):
        status, rss = run(["--parse", *args], out)
        size = os.path.getsize(out)
        check(status in (0, 1), "%s: exit %d" % (name, status))
        # A sanitizer's shadow memory and quarantine are no measure of ours.
        check(rss < MAX_RSS_KIB or SANITIZED, "%s: peak RSS %d KiB" % (name, rss))
        check(size < MAX_OUTPUT, "%s: %d bytes of output" % (name, size))
        with open(out, "rb") as f:
            text = f.read().decode("utf-8")
        check("limit-" in text, "%s: no limit damage code" % name)
        check("Good title" in text, "%s: the good title is lost" % name)
        print("%s: exit %d, peak RSS %d KiB, %d bytes" % (name, status, rss, size))
    if os.path.exists(os.path.join(work, "idx")):
        check(os.path.getsize(os.path.join(work, "idx")) < MAX_OUTPUT, "index size")

    # 100,000 frames: the first 65,536, and a code that says the rest are not.
    frames = os.path.join(work, "frames.mp3")
    with open(frames, "wb") as f:
        f.write(tag23(b"".join(frame23(b"TXXX", b"\x00d%d\x00v" % k) for k in range(100000)))
                + AUDIO)
    status, rss = run(["--parse", "-f", "jsonl", frames], out)
    with open(out) as f:
        record = json.loads(f.read())
    check(status == 0 and len(record["frames"]) == 65536,
          "100,000 frames: exit %d, %d listed" % (status, len(record["frames"])))
    check([d["what"] for d in record.get("damage", [])] == ["limit-frames"],
          "100,000 frames: damage %r" % record.get("damage"))
finally:
    shutil.rmtree(work)

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
