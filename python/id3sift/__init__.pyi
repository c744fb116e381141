import os
from typing import Any, Union

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Buffer = Union[bytes, bytearray, memoryview]

__version__: str

class Error(Exception):
    """A run that cannot go on: what makes id3sift-batch exit with status 2."""

def scan(path: _Path) -> dict[str, Any]:
    """The frames of one file: its id3sift-batch -f jsonl record as a dict."""

def scan_bytes(data: _Buffer) -> dict[str, Any]:
    """The frames of a byte string as if it were a file, without "path"."""
