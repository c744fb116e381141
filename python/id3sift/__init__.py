"""The main ID3v2 frames of MP3 files, by id3sift's byte scan.

scan(path) and scan_bytes(data) give one file's frames as the byte scan
finds them; read(path) and read_bytes(data) its tag read by its
structure, and its audio's properties (length, bitrate, sample rate,
encoder, ReplayGain under "audio", with mutagen.mp3.MP3(path).info's
names), as id3sift-batch --parse does; scan_tree(*paths) walks whole
trees on all cores, as id3sift-batch does. Every record is a dict with the
keys of id3sift-batch's -f jsonl record, in its order. Its values are str
decoded from the raw bytes as UTF-8 with errors="surrogateescape" (the rule
os.fsdecode uses for names), so value.encode("utf-8", "surrogateescape")
gives back the exact bytes.
"""

import os as _os

from ._id3sift import Error, TreeIterator, read, read_bytes, scan, scan_bytes
from ._id3sift import _scan_tree, version as _version

__all__ = ["Error", "TreeIterator", "read", "read_bytes", "scan", "scan_bytes", "scan_tree",
           "__version__"]

__version__ = _version()


def _names(value, what):
    """A glob or extension, or an iterable of them, as a list."""
    if value is None:
        return []
    if isinstance(value, (str, bytes, _os.PathLike)):
        return [_os.fspath(value)]
    try:
        names = list(value)
    except TypeError:
        raise TypeError(f"{what} must be a str, bytes or an iterable of them, "
                        f"not {type(value).__name__}") from None
    for k, name in enumerate(names):
        if isinstance(name, _os.PathLike):
            names[k] = name = _os.fspath(name)
        if not isinstance(name, (str, bytes)):
            raise TypeError(f"{what} must hold str or bytes, not {type(name).__name__}")
    return names


def scan_tree(*paths, jobs=None, all_files=False, hidden=False, follow=False, index=None,
              parse=False, exclude=None, max_depth=None, one_file_system=False, ext=None):
    """Iterates over the records of the files under paths (str, bytes or
    os.PathLike; none: the working directory) in id3sift-batch's order:
    each path in turn, a directory's entries in byte order of their names.

    A file that was scanned gives scan()'s dict (with parse=True, read()'s);
    one that could not be gives {"path": ..., "error": ..., "reason": ...},
    as in -f jsonl.

    jobs is the number of threads (None: the CPUs available); all_files
    takes every file, not only *.mp3; hidden enters names that start with
    "."; follow follows symbolic links to directories; index is the path of
    an SQLite index, which spares the reads of files that did not change.
    parse reads each tag by its structure, and its audio, as read() does
    (an index keeps the rows of each kind apart). exclude is a glob or a
    list of globs of names or paths to leave out; max_depth how many
    levels below each path to go (1: a directory's own entries; 0: none of
    them; None: no limit); one_file_system keeps out of
    directories on other file systems than their path; ext is an extension
    or a list of them to take instead of mp3. These are id3sift-batch's -j,
    -a, --hidden, -L, --index, --parse, --exclude, --max-depth, -x and
    --ext, with the same rules, order and errors.

    The threads scan without the GIL. Leaving the loop (break, an exception
    or dropping the iterator) stops them; so does close() or the end of a
    with block, from any thread: a next() waiting in another thread then
    stops. Ctrl-C raises KeyboardInterrupt within about 0.1 s. An iterator
    belongs to the process that made it: after os.fork(), next() in the
    child raises RuntimeError; make a new one there.

    Raises id3sift.Error for what makes id3sift-batch exit 2 (an index that
    cannot be used, an exclude glob that matches no name, ...) once the
    records before it are taken; its failure attribute names which
    ("Index", "Options", "Descriptors", "TooDeep", "Threads"), errno and
    filename say what caused it where something did (else None).
    """
    if jobs is None:
        jobs = 0
    elif isinstance(jobs, bool) or not isinstance(jobs, int):
        raise TypeError(f"jobs must be an int or None, not {type(jobs).__name__}")
    elif not 1 <= jobs <= 1024:
        raise ValueError(f"jobs must be from 1 to 1024, not {jobs}")
    if max_depth is None:
        max_depth = -1
    elif isinstance(max_depth, bool) or not isinstance(max_depth, int):
        raise TypeError(f"max_depth must be an int or None, not {type(max_depth).__name__}")
    elif not 0 <= max_depth <= 2**31 - 1:
        raise ValueError(f"max_depth must be 0 or more, not {max_depth}")
    if index is not None:
        index = _os.fspath(index)
        if not index:
            raise ValueError("index must name a file (None for no index)")
    return _scan_tree(list(paths) or ["."], jobs, bool(all_files), bool(hidden), bool(follow),
                      index, bool(parse), _names(exclude, "exclude"), max_depth,
                      bool(one_file_system), _names(ext, "ext"))
