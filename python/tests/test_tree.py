"""id3sift.scan_tree: id3sift-batch's records and order, its options and
index, error entries, and the threads' end however the loop ends."""

import errno
import gc
import json
import os
import shutil
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import pytest

import id3sift
from conftest import BATCH, FIXTURES, batch_records, module_records, thread_count


@pytest.mark.parametrize("jobs", [1, 8])
@pytest.mark.parametrize("options, flags", [
    ({}, []),
    ({"all_files": True}, ["-a"]),
    ({"hidden": True}, ["--hidden"]),
    ({"follow": True}, ["-L"]),
    ({"all_files": True, "hidden": True, "follow": True}, ["-a", "--hidden", "-L"]),
    ({"parse": True}, ["--parse"]),
    ({"parse": True, "all_files": True}, ["--parse", "-a"]),
])
def test_odd_tree_equals_batch_jsonl(odd_tree, jobs, options, flags):
    expected, status = batch_records(f"-j{jobs}", *flags, str(odd_tree))
    assert status == 1  # the dangling link
    got = list(id3sift.scan_tree(odd_tree, jobs=jobs, **options))
    assert module_records(got) == expected
    errors = [r for r in got if "error" in r]
    assert [list(r) for r in errors] == [["path", "error", "reason"]]


# The walk options id3sift-batch gained, with the same rules and order.
@pytest.mark.parametrize("jobs", [1, 8])
@pytest.mark.parametrize("options, flags", [
    ({"exclude": "sub/"}, ["--exclude", "sub/"]),
    ({"exclude": ["*.MP3", "**/deeper/**"]}, ["--exclude", "*.MP3", "--exclude", "**/deeper/**"]),
    ({"exclude": [b"a.mp3"]}, ["--exclude", "a.mp3"]),
    ({"max_depth": 0}, ["--max-depth", "0"]),
    ({"max_depth": 1, "hidden": True}, ["--max-depth", "1", "--hidden"]),
    ({"ext": "bak"}, ["--ext", "bak"]),
    ({"ext": [".TXT", "mp3"]}, ["--ext", ".TXT", "--ext", "mp3"]),
    ({"one_file_system": True, "follow": True}, ["-x", "-L"]),
    ({"parse": True, "exclude": "A dir/", "max_depth": 1}, ["--parse", "--exclude", "A dir/",
                                                          "--max-depth", "1"]),
])
def test_walk_options_equal_batch_jsonl(odd_tree, jobs, options, flags):
    expected, _ = batch_records(f"-j{jobs}", *flags, str(odd_tree))
    assert module_records(id3sift.scan_tree(odd_tree, jobs=jobs, **options)) == expected


@pytest.mark.parametrize("options, flags", [
    ({"exclude": ".."}, ["--exclude", ".."]),
    ({"exclude": ["ok", ""]}, ["--exclude", "ok", "--exclude", ""]),
    ({"ext": "a/b"}, ["--ext", "a/b"]),
    ({"ext": "."}, ["--ext", "."]),
    ({"ext": "flac", "all_files": True}, ["--ext", "flac", "-a"]),
])
def test_refused_walk_options_raise_the_batchs_usage_error(odd_tree, options, flags):
    run = subprocess.run([BATCH, *flags, str(odd_tree)], capture_output=True, check=False)
    assert run.returncode == 2
    message = run.stderr.decode().splitlines()[0].removeprefix("id3sift-batch: ")
    with pytest.raises(id3sift.Error) as raised:
        next(id3sift.scan_tree(odd_tree, **options))
    assert str(raised.value) == message
    assert (raised.value.failure, raised.value.errno, raised.value.filename) == \
        ("Options", errno.EINVAL, None)


@pytest.mark.parametrize("options, error", [
    ({"max_depth": -1}, ValueError), ({"max_depth": 1.5}, TypeError),
    ({"max_depth": True}, TypeError), ({"exclude": 3}, TypeError), ({"ext": [None]}, TypeError),
    ({"index": ""}, ValueError),
])
def test_walk_options_must_be_of_their_type(options, error):
    with pytest.raises(error):
        id3sift.scan_tree(".", **options)


def test_several_paths_in_their_order(odd_tree):
    names = [odd_tree / "sub", odd_tree / "a.mp3", os.fsencode(odd_tree / "A dir"),
             odd_tree / "missing.mp3"]
    expected, _ = batch_records(*map(os.fsdecode, names))
    assert module_records(id3sift.scan_tree(*names)) == expected


def test_no_path_walks_the_working_directory(odd_tree, monkeypatch):
    monkeypatch.chdir(odd_tree)
    expected, _ = batch_records(cwd=odd_tree)
    assert module_records(id3sift.scan_tree()) == expected


@pytest.mark.parametrize("jobs, error", [(0, ValueError), (-1, ValueError), (1025, ValueError),
                                         (2.0, TypeError), (True, TypeError)])
def test_jobs_must_be_a_count(jobs, error):
    with pytest.raises(error):
        id3sift.scan_tree(".", jobs=jobs)


def test_index(odd_tree, tmp_path):
    index = tmp_path / "library.db"
    plain = module_records(id3sift.scan_tree(odd_tree))
    first = module_records(id3sift.scan_tree(odd_tree, index=index))
    assert index.exists()
    assert first == plain
    assert module_records(id3sift.scan_tree(odd_tree, index=str(index))) == plain
    # The index and id3sift-batch share it, and a changed file is read again.
    (odd_tree / "a.mp3").write_bytes(FIXTURES[2].read_bytes())
    expected, _ = batch_records("--index", str(index), str(odd_tree))
    got = module_records(id3sift.scan_tree(odd_tree, index=index))
    assert got == expected
    assert got != plain


@pytest.mark.parametrize("make", [
    lambda d: d,                                       # a directory
    lambda d: (d / "junk.db").write_bytes(b"not SQLite at all" * 100) and d / "junk.db",
    lambda d: d / "no" / "such" / "dir" / "x.db",
])
def test_unusable_index_raises_error(odd_tree, tmp_path, make):
    index = make(tmp_path)
    _, status = batch_records("--index", str(index), str(odd_tree))
    assert status == 2
    with pytest.raises(id3sift.Error) as raised:
        list(id3sift.scan_tree(odd_tree, index=index))
    assert raised.value.failure == "Index"
    assert raised.value.filename == str(index)
    if not index.parent.exists():
        assert raised.value.errno == errno.ENOENT


def test_parse_with_an_index(odd_tree, tmp_path):
    # Parse records have rows of their own beside the scan's, shared with
    # id3sift-batch --parse --index.
    index = tmp_path / "library.db"
    plain = module_records(id3sift.scan_tree(odd_tree, parse=True))
    assert module_records(id3sift.scan_tree(odd_tree, index=index)) == \
        module_records(id3sift.scan_tree(odd_tree))
    assert module_records(id3sift.scan_tree(odd_tree, parse=True, index=index)) == plain
    assert module_records(id3sift.scan_tree(odd_tree, parse=True, index=index)) == plain
    expected, _ = batch_records("--parse", "--index", str(index), str(odd_tree))
    assert expected == plain


def big_tree(root, files, copies):
    """files hard links of the fixtures, a hundred to a directory. They link
    to copies made in copies, since a link cannot cross file systems and the
    checkout need not share one with the temporary directory."""
    sources = [Path(shutil.copy(fixture, copies)) for fixture in FIXTURES]
    for n in range(files):
        folder = root / f"{n // 100:04d}"
        if n % 100 == 0:
            folder.mkdir(parents=True)
        os.link(sources[n % len(sources)], folder / f"{n:05d}.mp3")
    return root


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    return big_tree(tmp_path_factory.mktemp("large"), 20000, tmp_path_factory.mktemp("fixtures"))


def test_leaving_early_leaves_no_thread(large):
    before = thread_count()
    for record in id3sift.scan_tree(large, jobs=8):
        assert thread_count() > before
        break
    assert thread_count() == before

    with pytest.raises(RuntimeError):
        for n, record in enumerate(id3sift.scan_tree(large, jobs=8)):
            if n == 100:
                raise RuntimeError("stop")
    assert thread_count() == before

    tree = id3sift.scan_tree(large, jobs=8)
    next(tree)
    del tree
    gc.collect()
    assert thread_count() == before

    with id3sift.scan_tree(large, jobs=8) as tree:
        first = next(tree)
    assert thread_count() == before
    assert list(tree) == []
    assert first["path"].endswith("0000/00000.mp3")


def test_records_are_complete_past_the_hand_off(large):
    # More entries than the hand-off holds, taken slowly and quickly.
    records = list(id3sift.scan_tree(large, jobs=4))
    assert len(records) == 20000
    assert [r["path"] for r in records] == sorted(r["path"] for r in records)
    assert all(r == dict(id3sift.scan(r["path"])) for r in records[::997])


def test_keyboard_interrupt_stops_the_walk(large):
    # A child process, so that the interrupt cannot reach pytest. SIGINT
    # comes from another thread while the loop waits for the walk (one
    # thread scans, the loop only counts).
    child = textwrap.dedent(f"""
        import json, os, signal, sys, threading, time
        import id3sift
        # Python raises KeyboardInterrupt only where SIGINT is not ignored,
        # which a shell's background job inherits.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        sent = []
        def interrupt():
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threads = len(os.listdir("/proc/self/task"))
        started = time.monotonic()
        for record in id3sift.scan_tree({str(large)!r}, jobs=1):
            pass
        walk = time.monotonic() - started
        taken = 0
        try:
            for record in id3sift.scan_tree({str(large)!r}, jobs=1):
                taken += 1
                if taken == 1:
                    threading.Timer(0.05, interrupt).start()
        except KeyboardInterrupt:
            late = time.monotonic() - sent[0]
            time.sleep(0.01)  # the timer's thread ends
            print(json.dumps({{"taken": taken, "late": late, "walk": walk,
                               "threads": len(os.listdir("/proc/self/task")) - threads}}))
    """)
    run = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                         env=os.environ, timeout=60, check=False)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout)
    assert 0 < result["taken"] < 20000
    assert result["threads"] == 0
    # A walk left to end costs most of a whole walk (0.34 s); today 0.001 s.
    assert result["late"] < result["walk"] / 2, result


@pytest.mark.parametrize("stop, raised, bound", [
    # Ctrl-C raises at once (today 0.05 s).
    ("os.kill(os.getpid(), signal.SIGINT)", "KeyboardInterrupt", 2),
    # close() from another thread: next() gives the walk its second, then
    # ends (it waited for ever before).
    ("tree.close()", "StopIteration", 5),
])
def test_stop_while_the_walk_is_blocked(tmp_path, stop, raised, bound):
    # A FIFO named as a path: the walk waits in its open, next() waits for
    # the walk. Stopped from another thread, next() still ends promptly,
    # and the iterator is exhausted; the walk's thread ends when the FIFO
    # gets a writer.
    fifo = tmp_path / "pipe.mp3"
    os.mkfifo(fifo)
    child = textwrap.dedent(f"""
        import os, signal, sys, threading, time
        import id3sift
        # KeyboardInterrupt even where SIGINT came ignored (a background job).
        signal.signal(signal.SIGINT, signal.default_int_handler)
        threads = len(os.listdir("/proc/self/task"))
        sent = []
        tree = id3sift.scan_tree({str(fifo)!r})
        def interrupt():
            sent.append(time.monotonic())
            {stop}
        timer = threading.Timer(0.2, interrupt)
        timer.start()
        try:
            next(tree)
        except {raised}:
            print(time.monotonic() - sent[0], len(list(tree)), flush=True)
        timer.join()
        with open({str(fifo)!r}, "wb") as pipe:
            pipe.write(b"ID3")
        deadline = time.monotonic() + 10
        while len(os.listdir("/proc/self/task")) > threads and time.monotonic() < deadline:
            time.sleep(0.01)
        print(len(os.listdir("/proc/self/task")) - threads)
    """)
    run = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                         env=os.environ, timeout=60, check=False)
    assert run.returncode == 0, run.stderr
    late, rest, left = run.stdout.split()
    # Unheeded, either waits for good (until the 60 s timeout).
    assert float(late) < bound
    assert (rest, left) == ("0", "0")


def test_exit_while_daemon_threads_wait_in_the_module(tmp_path):
    # At exit Python ends daemon threads that take the GIL back; one that
    # waits in scan() or in next() on a FIFO must end quietly with them.
    fifo = tmp_path / "pipe.mp3"
    os.mkfifo(fifo)
    child = textwrap.dedent(f"""
        import threading, time
        import id3sift
        tree = id3sift.scan_tree({str(fifo)!r})
        threading.Thread(target=lambda: next(tree), daemon=True).start()
        threading.Thread(target=lambda: id3sift.scan({str(fifo)!r}), daemon=True).start()
        time.sleep(0.2)
        print("exit")
    """)
    run = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                         env=os.environ, timeout=60, check=False)
    assert (run.returncode, run.stdout) == (0, "exit\n"), run.stderr


def test_next_from_two_threads_at_once_is_refused(tmp_path):
    # A FIFO named on the command line is read, so the walk waits on it.
    fifo = tmp_path / "pipe.mp3"
    os.mkfifo(fifo)
    tree = id3sift.scan_tree(fifo)
    got = []
    first = threading.Thread(target=lambda: got.append(next(tree)))
    first.start()
    time.sleep(0.1)
    with pytest.raises(ValueError):
        next(tree)
    with open(fifo, "wb") as pipe:
        pipe.write(FIXTURES[0].read_bytes())
    first.join(timeout=10)
    assert got[0]["path"] == str(fifo)
    assert list(tree) == []


@pytest.mark.parametrize("where", ["blocked", "running"])
def test_fork_during_a_walk(tmp_path, large, where):
    # The child of a fork() has none of the walk's threads: next() raises
    # RuntimeError there at once (it waited for ever before), close() and
    # dropping the iterator return, and a new walk works. The parent goes
    # on. "blocked": the walk waits on a FIFO, next() waits in another
    # thread; "running": eight threads scan, the main thread took a record.
    fifo = tmp_path / "pipe.mp3"
    os.mkfifo(fifo)
    child = textwrap.dedent(f"""
        import gc, json, os, signal, threading, time, traceback, warnings
        import id3sift
        warnings.simplefilter("ignore", DeprecationWarning)  # fork() with threads
        got = []
        if {where!r} == "blocked":
            tree = id3sift.scan_tree({str(fifo)!r})
            waiter = threading.Thread(target=lambda: got.append(next(tree)), daemon=True)
            waiter.start()
            time.sleep(0.2)
        else:
            tree = id3sift.scan_tree({str(large)!r}, jobs=8)
            got.append(next(tree))
        pid = os.fork()
        if pid == 0:
            try:
                try:
                    next(tree)
                    error = None
                except RuntimeError as e:
                    error = str(e)
                tree.close()
                tree.close()
                del tree
                gc.collect()
                fresh = [r["path"] for r in id3sift.scan_tree({str(FIXTURES[0])!r})]
                os.write(1, (json.dumps({{"error": error, "fresh": fresh}}) + "\\n").encode())
            except BaseException:
                traceback.print_exc()
            finally:
                os._exit(0)
        deadline = time.monotonic() + 20
        while os.waitpid(pid, os.WNOHANG) == (0, 0):
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                print("the child hung")
                break
            time.sleep(0.01)
        else:
            if {where!r} == "blocked":
                with open({str(fifo)!r}, "wb") as pipe:
                    pipe.write(b"ID3")
                waiter.join()
            got.extend(tree)
            print(json.dumps({{"first": got[0]["path"], "count": len(got)}}))
    """)
    run = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                         env=os.environ, timeout=60, check=False)
    assert run.returncode == 0, run.stderr
    assert "the child hung" not in run.stdout, run.stderr
    lines = run.stdout.splitlines()
    assert len(lines) == 2, run.stdout + run.stderr  # the child's line, the parent's
    forked, parent = map(json.loads, lines)
    assert "after fork()" in forked["error"]
    assert forked["fresh"] == [str(FIXTURES[0])]
    if where == "blocked":
        assert parent == {"first": str(fifo), "count": 1}
    else:
        assert parent["first"].endswith("0000/00000.mp3") and parent["count"] == 20000
