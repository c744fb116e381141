#!/usr/bin/python3
"""Process test: id3sift-batch --changes against a model, over random edits.

Two roots of random trees are edited between runs: files added, removed,
renamed, moved between directories, rewritten with the same size and their
modification time put back, made unreadable and readable again, replaced by
a directory or by a link (to a file, to a directory, to nothing);
directories removed, renamed, made unreadable and readable again; a root
taken away for a run and put back. After each step one index is run at -j1
and another at -j8, both with --changes -f jsonl, and each output must be
the model's, record for record (members in order).

The model: a run without an index gives each file's record (and the error
records) as the tree is now. A file whose record is there and that the
index did not hold is "added"; one it held is "changed" when its stat key
(device, inode, size, modification and change time) or its record differs
from when the index last saw it; one it held whose record is not there is
"removed", with the record it had, unless it sits below a directory that
cannot be read or in a root that is missing (their rows are kept). A file
that cannot be read, or a link that leads nowhere, gives its error record
and, when the index held it, "removed" after it. Everything in walk order:
by path, a name's own file before the files below a directory of that name.
Runs follow edits at once, so most files are stored as changed within the
settle window and read again by the next run: reported only when their key
changed (a file made unreadable and readable again in one step: its change
time only).

Root runs the program as an unprivileged user, for whom chmod 0 is felt.

Usage: changes_model_test.py ID3SIFT_BATCH [--seeds N] [--steps N]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

NOBODY = 65534
NAMES = ["a", "a-b", "a.b", "b", "B", "c d", "z", "0"]

failures = []


def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


def text_frame(frame_id, text):
    body = b"\x00" + text.encode()
    return frame_id.encode() + len(body).to_bytes(4, "big") + b"\x00\x00" + body


def mp3(rng, title_length=None):
    """An ID3v2.3 tag of three text frames and a little audio."""
    length = title_length if title_length is not None else rng.randint(3, 12)
    title = "".join(rng.choice("abcdefghij") for _ in range(length))
    frames = (text_frame("TIT2", title) + text_frame("TPE1", rng.choice(["X", "Y Z"])) +
              text_frame("TALB", rng.choice(["Q", "R"])))
    return b"ID3\x03\x00\x00" + syncsafe(len(frames)) + frames + b"\xff\xfb\x90\x00" + b"\x00" * 60


class Tree:
    """The roots r1 and r2 under `base`, and what the test did to them."""

    def __init__(self, base, rng, lock):
        self.base = base
        self.rng = rng
        self.lock = lock  # whether chmod 0 is felt by the program
        self.locked = set()  # paths made unreadable
        self.hidden_root = None

    def path(self, rel):
        return os.path.join(self.base, rel)

    def walk(self, kind):
        out = []
        for root in ("r1", "r2"):
            if not os.path.isdir(self.path(root)):
                continue
            for top, dirs, files in os.walk(self.path(root)):
                rel = os.path.relpath(top, self.base)
                if any(rel == p or rel.startswith(p + "/") for p in self.locked):
                    continue
                if kind == "dir":
                    out.append(rel)
                for f in files:
                    p = os.path.join(rel, f)
                    if kind == "file" and not os.path.islink(self.path(p)) and p not in self.locked:
                        out.append(p)
        return sorted(out)

    def write(self, rel, data):
        os.makedirs(os.path.dirname(self.path(rel)), exist_ok=True)
        with open(self.path(rel), "wb") as f:
            f.write(data)

    def new_name(self, directory):
        while True:
            name = self.rng.choice(NAMES) + self.rng.choice(["", "1", "2"]) + ".mp3"
            if not os.path.lexists(self.path(os.path.join(directory, name))):
                return os.path.join(directory, name)

    def build(self, big=False):
        if big:
            # A directory of more files than a row holds, so that rows
            # split, and edits land between and inside them.
            for k in range(150):
                self.write("r1/big/f%03d.mp3" % k, mp3(self.rng))
        for root in ("r1", "r2"):
            os.makedirs(self.path(root), exist_ok=True)
            for _ in range(self.rng.randint(3, 9)):
                dirs = self.walk("dir")
                directory = self.rng.choice([d for d in dirs if d.startswith(root)])
                if self.rng.random() < 0.4 and directory.count("/") < 3:
                    directory = os.path.join(directory, self.rng.choice(NAMES))
                self.write(self.new_name(directory), mp3(self.rng))

    def edit(self):
        rng = self.rng
        files, dirs = self.walk("file"), self.walk("dir")
        # Put back what was taken away for a run.
        if self.hidden_root is not None:
            os.rename(self.path(self.hidden_root + ".away"), self.path(self.hidden_root))
            self.hidden_root = None
            return "root back"
        if self.locked and rng.random() < 0.5:
            p = rng.choice(sorted(self.locked))
            self.locked.discard(p)
            if not os.path.lexists(self.path(p)):  # moved with a directory above it
                return "gone " + p
            os.chmod(self.path(p), 0o755 if os.path.isdir(self.path(p)) else 0o644)
            return "readable " + p
        kinds = ["add", "add", "remove", "rename", "move", "same size", "resize", "to directory",
                 "to link", "remove directory", "rename directory", "root away", "directory among"]
        if self.lock:
            kinds += ["unreadable", "unreadable directory"]
        kind = rng.choice(kinds)
        below = [d for d in dirs if "/" in d]
        if kind == "directory among":
            # A directory whose name falls between the files of a directory.
            f = rng.choice(files)
            d = f[:-len(".mp3")] + "d"
            if not os.path.lexists(self.path(d)):
                self.write(os.path.join(d, "x.mp3"), mp3(rng))
                return "directory among " + d
            return "nothing"
        if kind == "add" or not files:
            p = self.new_name(rng.choice(dirs)) if rng.random() < 0.7 else self.new_name(
                os.path.join(rng.choice(dirs), rng.choice(NAMES)))
            self.write(p, mp3(rng))
            return "add " + p
        f = rng.choice(files)
        if kind == "remove":
            os.unlink(self.path(f))
        elif kind == "rename":
            os.rename(self.path(f), self.path(self.new_name(os.path.dirname(f))))
        elif kind == "move":
            os.rename(self.path(f), self.path(self.new_name(rng.choice(dirs))))
        elif kind == "same size":
            # Another title of the same length; the modification time put back.
            info = os.stat(self.path(f))
            with open(self.path(f), "rb") as src:
                data = src.read()
            # The title: after the tag header, TIT2's header and its encoding.
            length = int.from_bytes(data[14:18], "big") - 1
            title = data[21:21 + length]
            while title == data[21:21 + length]:
                title = "".join(rng.choice("abcdefghij") for _ in range(length)).encode()
            with open(self.path(f), "r+b") as dst:
                dst.seek(21)
                dst.write(title)
            os.utime(self.path(f), ns=(info.st_atime_ns, info.st_mtime_ns))
        elif kind == "resize":
            self.write(f, mp3(rng) + b"\x00" * rng.randint(1, 9))
        elif kind == "to directory":
            os.unlink(self.path(f))
            self.write(os.path.join(f, "in.mp3"), mp3(rng))
        elif kind == "to link":
            os.unlink(self.path(f))
            others = [o for o in files if o != f]
            target = rng.choice([self.path(o) for o in others] + [self.path(rng.choice(dirs)), "/nowhere"])
            os.symlink(target, self.path(f))
        elif kind == "unreadable":
            os.chmod(self.path(f), 0)
            self.locked.add(f)
        elif kind == "unreadable directory" and below:
            d = rng.choice(below)
            os.chmod(self.path(d), 0)
            self.locked.add(d)
            return "unreadable " + d
        elif kind == "remove directory" and below:
            d = rng.choice(below)
            shutil.rmtree(self.path(d))
            return "remove " + d
        elif kind == "rename directory" and below:
            d = rng.choice(below)
            to = os.path.join(os.path.dirname(d), rng.choice(NAMES) + "x")
            if not os.path.lexists(self.path(to)):
                os.rename(self.path(d), self.path(to))
            return "rename %s to %s" % (d, to)
        elif kind == "root away":
            self.hidden_root = rng.choice(["r1", "r2"])
            os.rename(self.path(self.hidden_root), self.path(self.hidden_root + ".away"))
            return "root away " + self.hidden_root
        else:
            return "nothing"
        return "%s %s" % (kind, f)

    def kept(self, path):
        """Whether the index keeps the row of `path` without seeing it."""
        if self.hidden_root is not None and path.startswith(self.hidden_root + "/"):
            return True
        return any(path.startswith(d + "/") for d in self.locked if os.path.isdir(self.path(d)))


def key_of(path):
    info = os.stat(path)
    return (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns, info.st_ctime_ns)


def walk_order(path):
    return [part.encode() for part in path.split("/")]


def records(text):
    return [json.loads(line, object_pairs_hook=list) for line in text.splitlines()]


def with_change(record, kind):
    return record[:1] + [("change", kind)] + record[1:]


def expected(tree, previous, now):
    """The model's --changes records and the index it leaves."""
    seen = {}
    items = []
    for record in now:
        path = dict(record)["path"]
        if "error" in dict(record):
            items.append((walk_order(path), 0, record))
            continue
        entry = (key_of(tree.path(path)), record[1:])
        seen[path] = entry
        if path not in previous:
            items.append((walk_order(path), 1, with_change(record, "added")))
        elif previous[path] != entry:
            items.append((walk_order(path), 1, with_change(record, "changed")))
    index = dict(seen)
    for path, entry in previous.items():
        if path in seen:
            continue
        if tree.kept(path):
            index[path] = entry
            continue
        items.append((walk_order(path), 1, [("path", path), ("change", "removed")] + entry[1]))
    items.sort(key=lambda item: (item[0], item[1]))
    return [item[2] for item in items], index


def run(batch, args, cwd, user):
    kwargs = {"user": NOBODY, "group": NOBODY, "extra_groups": []} if user else {}
    return subprocess.run([batch] + args, cwd=cwd, capture_output=True, timeout=60, **kwargs)


def reachable_temp_dir():
    """The temporary directory if every user may enter it, else /tmp."""
    temp = tempfile.gettempdir()
    path = os.path.realpath(temp)
    while True:
        if not os.stat(path).st_mode & 0o001:
            return "/tmp"
        if path == "/":
            return temp
        path = os.path.dirname(path)


def check_seed(batch, seed, steps, as_nobody, settled=False):
    """With `settled`, a tree with a large directory, and each run after
    the settle window of the edits, so that rows unchanged are kept as
    they are (not read again as written too recently)."""
    rng = random.Random(seed)
    scratch = tempfile.mkdtemp(prefix="id3sift-changes-", dir=reachable_temp_dir())
    os.chmod(scratch, 0o755)
    try:
        base = os.path.join(scratch, "tree")
        indexes = os.path.join(scratch, "index")
        os.makedirs(indexes)
        os.chmod(indexes, 0o777)
        tree = Tree(base, rng, lock=as_nobody or os.geteuid() != 0)
        tree.build(big=settled)
        previous = {}
        done = []
        for step in range(steps):
            if step > 0:
                for _ in range(rng.randint(1, 3)):
                    done.append(tree.edit())
            if settled:
                time.sleep(1.1)
            plain = run(batch, ["-j1", "-f", "jsonl", "r1", "r2"], base, as_nobody)
            want, index = expected(tree, previous, records(plain.stdout.decode()))
            for jobs in ("-j1", "-j8"):
                got = run(batch, ["--index=" + os.path.join(indexes, jobs + ".db"), "--changes",
                                  jobs, "-f", "jsonl", "r1", "r2"], base, as_nobody)
                if got.returncode != plain.returncode or records(got.stdout.decode()) != want:
                    failures.append("seed %d step %d %s after %s" % (seed, step, jobs, done[-3:]))
                    print("FAIL: seed %d step %d %s (exit %d, plain %d) after: %s" %
                          (seed, step, jobs, got.returncode, plain.returncode, "; ".join(done)),
                          file=sys.stderr)
                    print("want:\n" + "\n".join(json.dumps(w) for w in want), file=sys.stderr)
                    print("got:\n" + "\n".join(json.dumps(g) for g in records(got.stdout.decode())),
                          file=sys.stderr)
                    return
            previous = index
    finally:
        for top, dirs, _ in os.walk(scratch):
            for d in dirs:
                os.chmod(os.path.join(top, d), 0o755)
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("batch")
    parser.add_argument("--seeds", type=int, default=6)
    parser.add_argument("--steps", type=int, default=12)
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--settled-seeds", type=int, default=1)
    parser.add_argument("--settled-steps", type=int, default=8)
    options = parser.parse_args()
    as_nobody = False
    if os.geteuid() == 0:
        probe = subprocess.run(["true"], user=NOBODY, group=NOBODY, extra_groups=[],
                               capture_output=True)
        as_nobody = probe.returncode == 0
    batch = options.batch
    program_dir = None
    if as_nobody:
        # Another user may not reach the build tree (a checkout in a home
        # or a mktemp -d directory): it runs a copy of the program.
        program_dir = tempfile.mkdtemp(prefix="id3sift-changes-program-", dir=reachable_temp_dir())
        os.chmod(program_dir, 0o755)
        batch = os.path.join(program_dir, "id3sift-batch")
        shutil.copy(options.batch, batch)
        os.chmod(batch, 0o755)
    try:
        for seed in range(options.first_seed, options.first_seed + options.seeds):
            check_seed(batch, seed, options.steps, as_nobody)
            if failures:
                break
        for seed in range(options.first_seed, options.first_seed + options.settled_seeds):
            if failures:
                break
            check_seed(batch, seed, options.settled_steps, as_nobody, settled=True)
    finally:
        if program_dir is not None:
            shutil.rmtree(program_dir, ignore_errors=True)
    if failures:
        return 1
    print("ok: %d seeds of %d steps, %d settled of %d" %
          (options.seeds, options.steps, options.settled_seeds, options.settled_steps))
    return 0


if __name__ == "__main__":
    sys.exit(main())
