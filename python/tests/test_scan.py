"""id3sift.scan and id3sift.scan_bytes: the records of id3sift-batch -f
jsonl, byte for byte; the errors of scan and read; many Python threads at
once."""

import ast
import errno
import inspect
import os
import shutil
import signal
import tempfile
import threading
import time
from pathlib import Path

import pytest

import id3sift
from conftest import FIXTURES, SOURCE, as_bytes, batch_records, module_records


def test_fixtures_equal_batch_jsonl():
    expected, status = batch_records(*map(str, FIXTURES))
    assert status == 0
    assert module_records(id3sift.scan(str(f)) for f in FIXTURES) == expected
    assert len(expected) == len(FIXTURES)


def test_odd_tree_equal_batch_jsonl(odd_tree):
    # Every file the walk takes, named one by one, whatever its name.
    names = sorted(p for p in odd_tree.rglob("*") if p.is_file() and not p.is_fifo())
    expected, status = batch_records(*map(str, names))
    assert status == 0
    assert module_records(id3sift.scan(p) for p in names) == expected


def test_values_keep_their_bytes(tmp_path):
    # A title that is not UTF-8 (a lead byte alone), an artist that begins
    # like jsonl's escape, and a name that is not UTF-8.
    raw = b"ID3\x04\x00\x00\x00\x00\x00\x00TIT2\x00\x00\x00\x06\x00\x00\x00caf\xc3e TPE1\x00\x00\x00\x09\x00\x00\x03base64:xyzTALB"
    path = tmp_path / os.fsdecode(b"name\xff.mp3")
    path.write_bytes(raw)
    record = id3sift.scan(path)
    assert record["path"] == str(path)
    assert record["path"].encode("utf-8", "surrogateescape") == bytes(path)
    expected, _ = batch_records(str(path))
    assert module_records([record]) == expected
    assert record["TIT2"] == "caf\udcc3e "
    assert record["TPE1"] == "base64:xyz"


@pytest.mark.parametrize("given", [str, Path, os.fsencode])
def test_path_forms(given):
    fixture = FIXTURES[0]
    record = id3sift.scan(given(str(fixture)))
    assert record["path"] == str(fixture)
    assert record == id3sift.scan(str(fixture))


def test_scan_bytes_equals_scan(tmp_path):
    long_text = b"ID3\x03\x00\x00\x00\x00\x00\x00TXXX\x00\x00\x00\x10\x00\x00\x03Software\x00" + b"x" * 20000
    inputs = [f.read_bytes() for f in FIXTURES] + [b"", b"ID3", long_text, b"\xff" * 100]
    for n, data in enumerate(inputs):
        path = tmp_path / f"{n}.mp3"
        path.write_bytes(data)
        from_file = id3sift.scan(path)
        del from_file["path"]
        for form in (bytes, bytearray, memoryview):
            assert list(id3sift.scan_bytes(form(data)).items()) == list(from_file.items())


def test_scan_bytes_reads_only_the_window():
    head = FIXTURES[0].read_bytes()[:16384].ljust(16384, b"\xff")
    assert id3sift.scan_bytes(head + b"TPE1 late") == id3sift.scan_bytes(head)


@pytest.mark.parametrize("reader", [id3sift.scan_bytes, id3sift.read_bytes])
def test_bytes_readers_take_only_bytes(reader):
    with pytest.raises(TypeError):
        reader("ID3 text")


@pytest.mark.parametrize("make, error, number, readers", [
    (lambda d: d / "missing.mp3", FileNotFoundError, errno.ENOENT, "scan read"),
    (lambda d: d, IsADirectoryError, errno.EISDIR, "scan read"),
    (lambda d: d / "nowhere" / "x.mp3", FileNotFoundError, errno.ENOENT, "scan read"),
    # It opens, but its first read fails (read() takes its size, 0, as stat
    # gives it, as id3sift-batch --parse does).
    (lambda d: "/proc/self/mem", OSError, errno.EIO, "scan"),
])
def test_errors_are_the_oserror_of_the_errno(tmp_path, make, error, number, readers):
    path = make(tmp_path)
    for reader in readers.split():
        with pytest.raises(error) as raised:
            getattr(id3sift, reader)(path)
        assert raised.value.errno == number
        assert raised.value.filename == os.fspath(path)


@pytest.mark.parametrize("reader", [id3sift.scan, id3sift.read])
def test_unreadable_file_is_permission_error(reader):
    # Root reads every file: the check runs in a child that gave up root,
    # in a directory it may enter, so that only the file's mode refuses it.
    folder = Path(tempfile.mkdtemp())
    try:
        folder.chmod(0o711)
        path = folder / "locked.mp3"
        path.write_bytes(FIXTURES[0].read_bytes())
        path.chmod(0)
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                if os.geteuid() == 0:
                    os.setgid(65534)
                    os.setuid(65534)
                reader(path)
            except PermissionError as e:
                code = 0 if (e.errno, e.filename) == (errno.EACCES, str(path)) else 2
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0
    finally:
        shutil.rmtree(folder)


@pytest.mark.parametrize("bad, error", [(b"a\0b.mp3", ValueError), (3, TypeError), (None, TypeError)])
@pytest.mark.parametrize("reader", [id3sift.scan, id3sift.read])
def test_unusable_path_arguments(bad, error, reader):
    with pytest.raises(error):
        reader(bad)


def test_many_threads_at_once():
    expected = [id3sift.scan(f) for f in FIXTURES]
    results, failures = [], []

    def work():
        try:
            for _ in range(100):
                results.append([id3sift.scan(f) for f in FIXTURES] == expected)
        except BaseException as e:  # noqa: BLE001 - reported below
            failures.append(e)

    threads = [threading.Thread(target=work) for _ in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
    assert results == [True] * 1600


def test_scan_waits_without_the_gil(tmp_path):
    # scan() of a FIFO blocks until a writer comes; this thread can only be
    # that writer while the other waits if the wait holds no GIL.
    fifo = tmp_path / "pipe.mp3"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(id3sift.scan(fifo)))
    reader.start()
    data = FIXTURES[1].read_bytes()
    with open(fifo, "wb") as pipe:
        pipe.write(data)
    reader.join(timeout=10)
    assert not reader.is_alive()
    record = got[0]
    del record["path"]
    assert record == id3sift.scan_bytes(data)


class Interrupted(Exception):
    pass


@pytest.mark.parametrize("handler_raises", [False, True])
@pytest.mark.parametrize("reader", [id3sift.scan, id3sift.read])
def test_a_signal_while_the_open_waits(tmp_path, reader, handler_raises):
    # A FIFO's open waits for a writer, and a signal cuts it short (EINTR).
    # As open() does, the reader runs Python's handlers and opens again,
    # unless a handler raised: then that exception alone comes out.
    fifo = tmp_path / "pipe.mp3"
    os.mkfifo(fifo)
    data = FIXTURES[1].read_bytes()
    handled = []

    def handler(signum, frame):
        handled.append(signum)
        if handler_raises:
            raise Interrupted

    def interrupt_then_write():
        time.sleep(0.2)  # the reader is in its open by then
        signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)
        if not handler_raises:
            time.sleep(0.1)
            with open(fifo, "wb") as pipe:
                pipe.write(data)

    previous = signal.signal(signal.SIGUSR1, handler)
    helper = threading.Thread(target=interrupt_then_write, daemon=True)
    try:
        helper.start()
        if handler_raises:
            with pytest.raises(Interrupted) as raised:
                reader(fifo)
            assert raised.value.__context__ is None
        else:
            record = reader(fifo)
            del record["path"]
            expected = id3sift.scan_bytes if reader is id3sift.scan else id3sift.read_bytes
            # A stream has no audio properties: its length is not known.
            assert record == {k: v for k, v in expected(data).items() if k != "audio"}
    finally:
        helper.join(timeout=10)
        signal.signal(signal.SIGUSR1, previous)
    assert handled == [signal.SIGUSR1]


def test_version_and_documentation():
    header = (SOURCE / "include" / "id3sift" / "version.h").read_text()
    assert f'#define ID3SIFT_VERSION_STRING "{id3sift.__version__}"\n' in header
    for name in id3sift.__all__:
        if name != "__version__":
            assert getattr(id3sift, name).__doc__, name
    assert id3sift.__doc__
    assert not issubclass(id3sift.Error, OSError)
    package = Path(id3sift.__file__).parent
    assert (package / "py.typed").exists()


def test_stubs_name_what_the_module_has():
    # The .pyi declares every public name, and scan_tree's parameters as
    # the function takes them.
    stub = ast.parse((Path(id3sift.__file__).parent / "__init__.pyi").read_text())
    declared = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    declared |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert declared == set(id3sift.__all__)
    scan_tree = next(node for node in stub.body
                     if isinstance(node, ast.FunctionDef) and node.name == "scan_tree")
    stubbed = [scan_tree.args.vararg.arg] + [a.arg for a in scan_tree.args.kwonlyargs]
    assert stubbed == list(inspect.signature(id3sift.scan_tree).parameters)
