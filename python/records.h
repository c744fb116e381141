// Python values of the library's records, as id3sift-batch -f jsonl writes
// them: dicts with the record's keys in its order. Every byte string (path,
// frame text, error) becomes a str decoded as UTF-8 with
// errors="surrogateescape", the rule os.fsdecode applies to names, so
// value.encode("utf-8", "surrogateescape") gives back the exact bytes.
//
// Every function here needs the GIL, and raises (py::error_already_set)
// only when memory runs out. Cost: one str per value, linear in the text.
#ifndef ID3SIFT_PYTHON_RECORDS_H_
#define ID3SIFT_PYTHON_RECORDS_H_

#include <pybind11/pybind11.h>

#include <string_view>

#include "id3sift/id3sift.h"

namespace id3sift::python {

namespace py = pybind11;

// The bytes as a str, undecodable bytes as lone surrogates.
py::str text(std::string_view bytes);

// {"path": path, "TDRC": ..., ..., "APIC": ..., "TXXX": [...], "TXXXCount": n}
// with a frame key exactly when the report prints its line, "TXXX" and
// "TXXXCount" when n > 0. A null path leaves the "path" key out.
py::dict tagsRecord(py::handle path, const Tags& tags);

// {"path": path, "version": "2.4.0", "frames": {key: value, ...},
//  "damage": [{"at": offset, "what": code}, ...], "audio": {...}, "v1": {...}}
// as id3sift-batch --parse -f jsonl writes it: "version" when the file has
// an ID3v2 tag, "audio" (its members in jsonl's order: "version" an int or
// 2.5, "length" and the gains floats) when audio was found, "v1" when it
// has an ID3v1 tag. A text frame's value is a
// list of str, a URL frame's a str, a picture's {"mime", "type",
// "description", "size"}, any other frame's {"size"} with "encrypted" or
// "unreadable": True when so; "damage" only when the reader met some.
// Bytes that did not decode in the frame's
// encoding come out through surrogateescape too. A null path leaves the
// "path" key out.
py::dict tagRecord(py::handle path, const Tag& tag);

// {"path": path, "error": error, "reason": reason}: a file the walk could
// not scan.
py::dict errorRecord(py::handle path, std::string_view error, std::string_view reason);

}  // namespace id3sift::python

#endif  // ID3SIFT_PYTHON_RECORDS_H_
