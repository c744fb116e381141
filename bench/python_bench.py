"""The Python module against mutagen and id3sift-batch, for bench/run --python.

Usage: python3 bench/python_bench.py LIBRARY BATCH ROUNDS

Per file: id3sift.scan() and read() against mutagen.id3.ID3() on the same
first 1,000 files of LIBRARY, one file after another, in rounds that
alternate the readers; read()'s values are checked against ID3()'s on
those files (text, URL and picture frames). Tree: id3sift.scan_tree() over
LIBRARY, each record taken, against BATCH -f jsonl LIBRARY with its output
discarded. Each figure is the median of ROUNDS rounds; the ratios are taken
from those medians.
"""

import os
import statistics
import subprocess
import sys
import time

import id3sift

try:
    import mutagen.id3
except ImportError:  # reported, not fatal: the rest still runs
    mutagen = None


def rounds_of(work, rounds):
    """Median seconds of work() over the rounds, after one warm-up."""
    work()
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def alternate(works, rounds):
    """Median seconds of each work, the works taking turns in every round."""
    for work in works.values():
        work()
    times = {name: [] for name in works}
    for _ in range(rounds):
        for name, work in works.items():
            start = time.perf_counter()
            work()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}


def id3_or_none(path):
    """ID3(path), or None for a file it refuses (a tag cut short)."""
    try:
        return mutagen.id3.ID3(path)
    except mutagen.id3.error:
        return None


def same_as_mutagen(path):
    """Whether read() gives ID3()'s keys and values (text, URL, picture) for
    the file, or None when ID3() refuses it."""
    try:
        theirs = mutagen.id3.ID3(path, translate=False, load_v1=False)
    except mutagen.id3.error:
        return None
    ours = id3sift.read(path)["frames"]
    keys = {key: frame.FrameID if key.startswith("W") and frame.FrameID != "WXXX" else key
            for key, frame in theirs.items()}
    if sorted(ours) != sorted(keys.values()):
        return False
    for mutagen_key, frame in theirs.items():
        value = ours[keys[mutagen_key]]
        if hasattr(frame, "url"):
            expected = frame.url
        elif isinstance(frame, mutagen.id3.APIC):
            expected = {"mime": frame.mime, "type": int(frame.type), "description": frame.desc,
                        "size": len(frame.data)}
        elif hasattr(frame, "text"):
            expected = [str(t) for t in frame.text]
        else:
            continue
        if value != expected:
            return False
    return True


def main():
    library, batch, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    files = []
    for folder, dirs, names in os.walk(library):
        dirs.sort()
        files.extend(os.path.join(folder, n) for n in sorted(names) if n.endswith(".mp3"))
    per_file = files[:1000]
    total = len(files)
    print(f"module    id3sift {id3sift.__version__} ({id3sift.__file__})")
    print(f"python    {sys.version.split()[0]} ({sys.executable}); "
          f"mutagen {mutagen.version_string if mutagen else 'not installed'}")

    works = {"scan()": lambda: [id3sift.scan(p) for p in per_file],
             "read()": lambda: [id3sift.read(p) for p in per_file]}
    if mutagen:
        works["mutagen.id3.ID3()"] = lambda: [id3_or_none(p) for p in per_file]
    medians = alternate(works, rounds)
    print(f"\n== Python: per file, {len(per_file)} files one after another "
          f"(medians of {rounds} rounds, alternating)")
    print(f"{'reader':<22} {'us/file':>9} {'ID3()/it':>9} {'target':>8}")
    base = medians.get("mutagen.id3.ID3()")
    missed = []
    for name, seconds in medians.items():
        us = seconds / len(per_file) * 1e6
        ratio = f"{base / seconds:.1f}" if base else "-"
        target = ">= 5" if name != "mutagen.id3.ID3()" else ""
        verdict = ""
        if target and base:
            verdict = "met" if base / seconds >= 5 else "missed"
            if verdict == "missed":
                missed.append(f"{name}: {base / seconds:.1f} x ID3() (target >= 5)")
        print(f"{name:<22} {us:9.2f} {ratio:>9} {target:>8}  {verdict}")

    if mutagen:
        verdicts = [same_as_mutagen(p) for p in per_file]
        same, refused = verdicts.count(True), verdicts.count(None)
        differ = len(verdicts) - same - refused
        if differ:
            missed.append(f"read() differs from ID3() on {differ} files")
        print(f"read() against ID3() values: {same} files the same, {differ} different, "
              f"{refused} that ID3() refuses  {'met' if not differ else 'missed'}")

    def tree():
        n = 0
        for _ in id3sift.scan_tree(library):
            n += 1
        assert n == total, (n, total)

    def batch_jsonl():
        subprocess.run([batch, "-f", "jsonl", "--no-progress", library],
                       stdout=subprocess.DEVNULL, check=True)

    medians = alternate({"scan_tree()": tree, "batch": batch_jsonl}, rounds)
    t, b = medians["scan_tree()"], medians["batch"]
    print(f"\n== Python: scan_tree() over {total} files, hot cache, all CPUs "
          f"(medians of {rounds} rounds, alternating)")
    print(f"{'comparison':<44} {'A ms':>9} {'B ms':>9} {'A/B':>7} {'target':>8}")
    ok = t / b <= 2
    if not ok:
        missed.append(f"scan_tree() / batch: {t / b:.2f} (target <= 2)")
    print(f"{'scan_tree() / id3sift-batch -f jsonl':<44} {t * 1e3:9.1f} {b * 1e3:9.1f} "
          f"{t / b:7.2f} {'<= 2':>8}  {'met' if ok else 'missed'}")
    if base:
        id3_per_file = base / len(per_file)
        tree_per_file = t / total
        ok = id3_per_file / tree_per_file >= 20
        if not ok:
            missed.append(f"scan_tree() per file: {id3_per_file / tree_per_file:.1f} x ID3() "
                          "(target >= 20)")
        print(f"{'ID3() per file / scan_tree() per file':<44} {id3_per_file * 1e6:9.2f} "
              f"{tree_per_file * 1e6:9.2f} {id3_per_file / tree_per_file:7.1f} {'>= 20':>8}  "
              f"{'met' if ok else 'missed'}   (us)")
    print()
    if missed:
        print("Python targets missed:")
        for m in missed:
            print(f"  {m}")
    else:
        print("Python targets: all met")


if __name__ == "__main__":
    main()
