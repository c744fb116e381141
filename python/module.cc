// The extension module id3sift._id3sift: scan, scan_bytes, the tree
// iterator and the Error type, over the public API only. The package's
// __init__.py re-exports them with scan_tree's keyword arguments.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "id3sift/id3sift.h"
#include "records.h"

namespace py = pybind11;

namespace id3sift::python {
namespace {

// os.fsencode(path): str (surrogateescape), bytes or os.PathLike.
std::string encodedPath(py::handle path) {
  PyObject* encoded = nullptr;
  if (PyUnicode_FSConverter(path.ptr(), &encoded) == 0) throw py::error_already_set();
  const py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
  return std::string(PyBytes_AS_STRING(bytes.ptr()), PyBytes_GET_SIZE(bytes.ptr()));
}

// os.fsdecode(path): what the record's "path" holds.
py::str decodedPath(py::handle path) {
  PyObject* decoded = nullptr;
  if (PyUnicode_FSDecoder(path.ptr(), &decoded) == 0) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// The OSError subclass of the errno (FileNotFoundError, IsADirectoryError,
// PermissionError, ...), as open() would raise it, with filename set.
[[noreturn]] void raiseOsError(const Error& error, py::handle path) {
  const int number = error.errorNumber() != 0 ? error.errorNumber() : EIO;
  const py::object raised = py::reinterpret_borrow<py::object>(PyExc_OSError)(
      number, std::strerror(number), path);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
  throw py::error_already_set();
}

py::dict scanPath(py::handle path) {
  const py::str given = decodedPath(path);
  const std::string name = encodedPath(path);
  Tags tags;
  try {
    py::gil_scoped_release unlocked;
    tags = scanFile(name);
  } catch (const Error& error) {
    raiseOsError(error, given);
  }
  return tagsRecord(given, tags);
}

py::dict scanData(py::handle data) {
  Py_buffer view;
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  // The export pins the buffer (a bytearray cannot resize meanwhile), so
  // it is read without the GIL.
  const std::unique_ptr<Py_buffer, decltype(&PyBuffer_Release)> held(&view, &PyBuffer_Release);
  Tags tags;
  {
    py::gil_scoped_release unlocked;
    tags = scan(std::string_view(static_cast<const char*>(view.buf),
                                 static_cast<std::size_t>(view.len)));
  }
  return tagsRecord(py::handle(), tags);
}


}  // namespace
}  // namespace id3sift::python

PYBIND11_MODULE(_id3sift, m) {
  using namespace id3sift::python;
  m.doc() = "The compiled part of id3sift; use the id3sift package.";

  PyObject* error = PyErr_NewExceptionWithDoc(
      "id3sift.Error",
      "A run that cannot go on: what makes id3sift-batch exit with status 2\n"
      "(an index that cannot be used, a tree too deep for the open-file limit, ...).",
      PyExc_Exception, nullptr);
  if (error == nullptr) throw py::error_already_set();
  m.add_object("Error", py::reinterpret_steal<py::object>(error));

  m.def("version", [] { return std::string(id3sift::version()); },
        "The library's version, \"MAJOR.MINOR.PATCH\".");

  m.def("scan", &scanPath, py::arg("path"),
        R"(scan(path) -> dict

The frames of one file, found by the byte scan of its first 16384 bytes.

The dict has exactly the keys of the file's id3sift-batch -f jsonl record,
in the same order: "path" (as given, decoded like os.fsdecode), "TDRC",
"TYER", "TALB", "TIT2", "TPE1", "TSSE", "APIC" when the report prints
their lines, and "TXXX" (a list of str) with "TXXXCount" (an int) when the
scan met user-defined text frames. Every value is a str decoded from the raw
bytes as UTF-8 with errors="surrogateescape": value.encode("utf-8",
"surrogateescape") gives back the exact bytes.

path is a str, bytes or os.PathLike. Raises the OSError subclass of the
error (FileNotFoundError, IsADirectoryError, PermissionError, ...) with
filename set when the file cannot be opened or read. The GIL is released
while the file is read and scanned, so threads may scan in parallel.)");

  m.def("scan_bytes", &scanData, py::arg("data"),
        R"(scan_bytes(data) -> dict

The frames of a byte string (bytes, bytearray, memoryview or any buffer) as
if it were a file's content: the dict scan() returns, without "path". Only
the first 16384 bytes count. It never fails.)");

}
