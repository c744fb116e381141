"""What the module's tests share: the programs and fixtures they compare
with, and the comparison of records as bytes."""

import base64
import json
import os
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("ID3SIFT_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BATCH = os.environ.get("ID3SIFT_BATCH", "id3sift-batch")
FIXTURES = sorted((SOURCE / "tests" / "fixtures").glob("*.mp3"))


def as_bytes(value):
    """A record's values as bytes: the module's str through surrogateescape."""
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    if isinstance(value, list):
        return [as_bytes(v) for v in value]
    if isinstance(value, dict):
        return {k: as_bytes(v) for k, v in value.items()}
    return value


def json_bytes(value):
    """A jsonl record's values as bytes: text, or the bytes of "base64:"."""
    if isinstance(value, str):
        if value.startswith("base64:"):
            return base64.b64decode(value[len("base64:"):], validate=True)
        return value.encode("utf-8")
    if isinstance(value, list):
        return [json_bytes(v) for v in value]
    if isinstance(value, dict):
        return {k: json_bytes(v) for k, v in value.items()}
    return value


def ordered(record):
    """A record as its (key, value) pairs, so the key order counts too."""
    return list(record.items())


def batch_records(*args, cwd=None):
    """id3sift-batch -f jsonl ARGS...: each line's record as bytes, and the
    exit status."""
    run = subprocess.run([BATCH, "-f", "jsonl", "--no-progress", *args], cwd=cwd,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    records = [ordered(json_bytes(json.loads(line))) for line in run.stdout.splitlines()]
    return records, run.returncode


def module_records(records):
    """The module's records as bytes, in the form batch_records gives."""
    return [ordered(as_bytes(r)) for r in records]


@pytest.fixture
def odd_tree(tmp_path):
    """The batch tests' tree: every kind of entry the walk must order, take
    or leave (names with a newline, an é, a 0xFF byte, hidden entries,
    links, a dangling link, a FIFO, a non-MP3 file, an empty directory)."""
    root = tmp_path / "tree"
    put = [
        ("A dir/b.MP3", 0), ("A dir/a.mp3", 1), (".hidden.mp3", 2), (".hiddendir/x.mp3", 3),
        ("Z.Mp3", 4), ("a.mp3", 5), ("a.mp3.bak", 6), ("b\nnew line.mp3", 7),
        ("c\u00e9.mp3", 0), ("notes.txt", 1), ("sub/deeper/d.mp3", 2), ("sub/e.mp3", 3),
        (os.fsdecode(b"zz\xff.mp3"), 4), ("mp3", 5),
    ]
    for name, fixture in put:
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(FIXTURES[fixture % len(FIXTURES)].read_bytes())
    (root / "empty").mkdir()
    (root / "link-to-dir").symlink_to("A dir")
    (root / "link-to-file.mp3").symlink_to("a.mp3")
    (root / "dangling.mp3").symlink_to("nowhere.mp3")
    os.mkfifo(root / "pipe.mp3")
    return root


def thread_count():
    """The threads of this process, as the kernel counts them."""
    return len(os.listdir("/proc/self/task"))
