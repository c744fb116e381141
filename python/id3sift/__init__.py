"""The main ID3v2 frames of MP3 files, by id3sift's byte scan.

scan(path) and scan_bytes(data) give one file's frames as the byte scan
finds them; read(path) and read_bytes(data) its tag read by its
structure, as id3sift-batch --parse does. Every record is a dict with the keys of id3sift-batch -f jsonl, in its order. Its values are
str decoded from the raw bytes as UTF-8 with errors="surrogateescape" (the
rule os.fsdecode uses for names), so value.encode("utf-8",
"surrogateescape") gives back the exact bytes.
"""

from ._id3sift import Error, read, read_bytes, scan, scan_bytes
from ._id3sift import version as _version

__all__ = ["Error", "read", "read_bytes", "scan", "scan_bytes", "__version__"]

__version__ = _version()

