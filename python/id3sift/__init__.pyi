import os
from typing import Any, Iterable, Iterator, Optional, Union

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Buffer = Union[bytes, bytearray, memoryview]

__version__: str

class Error(Exception):
    """A run that cannot go on: what makes id3sift-batch exit with status 2."""
    failure: str
    errno: Optional[int]
    filename: Optional[str]

def scan(path: _Path) -> dict[str, Any]:
    """The frames of one file: its id3sift-batch -f jsonl record as a dict."""

def scan_bytes(data: _Buffer) -> dict[str, Any]:
    """The frames of a byte string as if it were a file, without "path"."""

def read(path: _Path) -> dict[str, Any]:
    """The tag of one file read by its structure, with its audio's
    properties ("audio"): its --parse -f jsonl record."""

def read_bytes(data: _Buffer) -> dict[str, Any]:
    """The tag of a byte string read by its structure, without "path"."""

class TreeIterator(Iterator[dict[str, Any]]):
    """The iterator scan_tree() returns."""
    def __iter__(self) -> "TreeIterator": ...
    def __next__(self) -> dict[str, Any]: ...
    def close(self) -> None:
        """Stops the walk and its threads and waits for them."""
    def __enter__(self) -> "TreeIterator": ...
    def __exit__(self, *exc: object) -> bool: ...

def scan_tree(
    *paths: _Path,
    jobs: Optional[int] = ...,
    all_files: bool = ...,
    hidden: bool = ...,
    follow: bool = ...,
    index: Optional[_Path] = ...,
    parse: bool = ...,
    exclude: Union[str, bytes, Iterable[Union[str, bytes]], None] = ...,
    max_depth: Optional[int] = ...,
    one_file_system: bool = ...,
    ext: Union[str, bytes, Iterable[Union[str, bytes]], None] = ...,
) -> TreeIterator:
    """The records of the files under paths, in id3sift-batch's order."""
