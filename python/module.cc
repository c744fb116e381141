// The extension module id3sift._id3sift: scan, scan_bytes, read,
// read_bytes, the tree iterator and the Error type, over the public API
// only. The package's __init__.py re-exports them, with scan_tree's keyword
// arguments.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "id3sift/id3sift.h"
#include "records.h"
#include "unlocked.h"
#include "tree_iterator.h"

namespace py = pybind11;

namespace id3sift::python {
namespace {

// os.fsencode(path): str (surrogateescape), bytes or os.PathLike.
std::string encodedPath(py::handle path) {
  // Stays null unless the converter succeeds, when it holds a new reference to a bytes object. A
  // return of 0 means that a Python exception is already set, which error_already_set carries out
  // to the caller.
  PyObject* encoded = nullptr;
  if (PyUnicode_FSConverter(path.ptr(), &encoded) == 0) throw py::error_already_set();
  const py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
  // Copies by length into a C++ string, so the name outlives the bytes object and can be used
  // without the GIL.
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
  // An Error without an errno is reported as EIO, since number 0 would describe a success.
  const int number = error.errorNumber() != 0 ? error.errorNumber() : EIO;
  // Calling OSError with an errno makes Python choose the subclass: ENOENT gives a
  // FileNotFoundError object.
  const py::object raised = py::reinterpret_borrow<py::object>(PyExc_OSError)(
      number, std::strerror(number), path);
  // The type comes from the object just made, so the exception is set as its subclass and not as
  // plain OSError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
  throw py::error_already_set();
}

// The record of the file at path: read(name) runs without the GIL, and
// its Error becomes the OSError of its errno. An open that a signal cut
// short (a FIFO waiting for its writer) runs Python's handlers and is
// tried again, as open() does, unless a handler raised (Ctrl-C).
template <typename Read, typename Record>
py::dict fromPath(py::handle path, Read read, Record record) {
  // Both forms are made once, while the GIL is held: the text for the record and for an
  // exception's filename, the raw bytes for opening the file. A path that cannot be converted
  // raises before any file is touched.
  const py::str given = decodedPath(path);
  const std::string name = encodedPath(path);
  // Declared outside the loop so that it outlives the unlocked scope. The result type must
  // therefore be default-constructible.
  decltype(read(name)) result;
  for (;;) {
    try {
      // Its scope is the try block, so leaving by break or by an exception ends it before the
      // handler or record() touches Python objects. Nothing inside that scope may use the Python
      // API.
      const Unlocked unlocked;
      result = read(name);
      break;
    } catch (const Error& error) {
      // raiseOsError does not return, so only EINTR gets past this line to the signal check.
      if (error.errorNumber() != EINTR) raiseOsError(error, given);
    }
    // Runs the pending Python handlers. Nonzero means that one raised, such as KeyboardInterrupt,
    // and that exception is passed on; zero goes round the loop to read again.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  return record(given, result);
}

// The record of a buffer's bytes, without "path". The export pins the
// buffer (a bytearray cannot resize meanwhile), so it is read without the
// GIL.
template <typename Read, typename Record>
py::dict fromData(py::handle data, Read read, Record record) {
  Py_buffer view;
  // PyBUF_SIMPLE asks for one contiguous run of bytes. An object that cannot give it, such as a
  // str, raises here and there is nothing to release.
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  // Releases the buffer on every way out, exceptions included. It is declared outside the unlocked
  // block because PyBuffer_Release needs the GIL, which is back by the time this is destroyed.
  const std::unique_ptr<Py_buffer, decltype(&PyBuffer_Release)> held(&view, &PyBuffer_Release);
  const std::string_view bytes(static_cast<const char*>(view.buf),
                               static_cast<std::size_t>(view.len));
  decltype(read(bytes)) result;
  {
    // The braces end the unlocked scope before record() builds Python objects.
    const Unlocked unlocked;
    result = read(bytes);
  }
  // The null handle stands for the absent path.
  return record(py::handle(), result);
}

// Turns all the paths into C++ strings up front, in order, so a walk needs no Python objects for
// them. One bad element raises and discards the whole list.
std::vector<std::string> encodedPaths(const py::sequence& paths) {
  std::vector<std::string> encoded;
  encoded.reserve(paths.size());
  for (const py::handle path : paths) encoded.push_back(encodedPath(path));
  return encoded;
}

// This and the three functions below pair a library reader with the function that makes its result
// a dict. The pair must agree: tagsRecord takes what scanFile and scan return, tagRecord what
// readTag and parseTag return.
py::dict scanPath(py::handle path) {
  return fromPath(path, [](const std::string& name) { return scanFile(name); }, &tagsRecord);
}

py::dict scanData(py::handle data) {
  return fromData(data, [](std::string_view bytes) { return scan(bytes); }, &tagsRecord);
}

py::dict readPath(py::handle path) {
  return fromPath(path, [](const std::string& name) { return readTag(name); }, &tagRecord);
}

py::dict readData(py::handle data) {
  return fromData(data, [](std::string_view bytes) { return parseTag(bytes); }, &tagRecord);
}


}  // namespace
}  // namespace id3sift::python

// The name here must match the extension module's file name, or Python finds no init function in
// it.
PYBIND11_MODULE(_id3sift, m) {
  using namespace id3sift::python;
  m.doc() = "The compiled part of id3sift; use the id3sift package.";

  // The dotted name is what tracebacks show, so users see the public package and not _id3sift. The
  // call returns a new reference, or null with an exception set.
  PyObject* error = PyErr_NewExceptionWithDoc(
      "id3sift.Error",
      "A run that cannot go on: what makes id3sift-batch exit with status 2\n"
      "(an index that cannot be used, a tree too deep for the open-file limit, ...).",
      PyExc_Exception, nullptr);
  if (error == nullptr) throw py::error_already_set();
  // The steal hands over the one reference from the call above; borrowing would leak it.
  m.add_object("Error", py::reinterpret_steal<py::object>(error));

  m.def("version", [] { return std::string(id3sift::version()); },
        "The library's version, \"MAJOR.MINOR.PATCH\".");

  // The argument names given here and below are part of the Python interface, because callers may
  // pass them as keywords.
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

  m.def("read", &readPath, py::arg("path"),
        R"(read(path) -> dict

The tag of one file read by its structure, as id3sift-batch --parse reads
it: the first ID3v2 tag (2.2, 2.3 or 2.4) frame by frame, the ID3v1 tag
of its last 128 bytes, and the properties of the MPEG audio after the tag.
A file without a tag is no error.

The dict is the file's id3sift-batch --parse -f jsonl record: "path",
"version" ("2.4.0"; absent without an ID3v2 tag), "frames" (a dict by key
in tag order: "TIT2", "TXXX:desc", "COMM:desc:lang", "APIC:desc", ...,
whose values are a list of str for a text frame, a str for a URL frame,
{"mime", "type", "description", "size"} for a picture and {"size"} for any
other frame, with "encrypted" or "unreadable": True when so), "damage"
([{"at", "what"}, ...]) when the reader met some, "audio" when an MPEG
audio frame was found ({"version", "layer", "mode", "channels",
"sample_rate", "bitrate", "bitrate_mode", "length", "encoder_info",
"encoder_settings", "track_gain", "track_peak", "album_gain", "sketchy",
"encoder_delay", "encoder_padding", "frames", "header"}: the names of
mutagen.mp3.MP3(path).info, the gains, delay, padding and frames only when
known; a file without audio has the damage "no-audio" instead) and "v1"
({"title", "artist", "album", "year", "comment", "track", "genre"}) when
the file has an ID3v1 tag. Texts are decoded from the frame's encoding;
bytes that did not decode in it come out as scan()'s do, through
surrogateescape. Raises OSError as scan() does.)");

  m.def("read_bytes", &readData, py::arg("data"),
        R"(read_bytes(data) -> dict

The tag of a byte string read by its structure, as if it were a whole file
(its ID3v1 tag is looked for in its last 128 bytes, its audio after the
tag): the dict read() returns, without "path". It never fails.)");


  // No constructor is bound, so Python code cannot create a TreeIterator itself and gets one only
  // from _scan_tree below.
  py::class_<TreeIterator>(m, "TreeIterator",
                           R"(The iterator scan_tree() returns.

Each next() gives the record of the next file in id3sift-batch's order.
close() (or leaving a with block, or dropping the iterator) stops the
threads and waits for them. close() from another thread while next() waits
returns at once; that next() then stops the walk and raises StopIteration.

After os.fork(), an iterator whose walk had begun cannot be used in the
child (its threads do not exist there): next() raises RuntimeError; close()
and dropping it are safe. Create a new one in the child.)")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &TreeIterator::next)
      .def("close", &TreeIterator::close,
           "Stops the walk and its threads and waits for them (a walk blocked on a FIFO is\n"
           "left to end by itself after 1 s); the iterator is then exhausted.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](TreeIterator& self, py::args) {
        // Runs however the with block ends, so its threads do not wait for garbage collection to
        // be stopped.
        self.close();
        // False tells Python not to swallow an exception raised inside the block.
        return false;
      });

  // No argument has a default here, so the caller must supply all eleven. A negative jobs does not
  // convert to unsigned, and pybind11 raises TypeError before the body runs.
  m.def(
      "_scan_tree",
      [](const py::sequence& paths, unsigned jobs, bool allFiles, bool hidden, bool follow,
         py::object index, bool parse, const py::sequence& excludes, int maxDepth,
         bool oneFileSystem, const py::sequence& extensions) {
        id3sift::TreeOptions options;
        options.setJobs(jobs).setAllFiles(allFiles).setHidden(hidden).setFollow(follow);
        // None leaves the option at its default. Any other value is encoded like a path, so a str,
        // bytes or os.PathLike will do.
        if (!index.is_none()) options.setIndex(encodedPath(index));
        options.setParse(parse).setMaxDepth(maxDepth).setOneFileSystem(oneFileSystem);
        for (const py::handle glob : excludes) options.addExclude(encodedPath(glob));
        for (const py::handle extension : extensions) options.addExtension(encodedPath(extension));
        // The iterator gets its own copies of the paths and options, so later changes to the
        // caller's lists do not reach it. Returning a unique_ptr gives the Python object
        // ownership.
        return std::make_unique<TreeIterator>(encodedPaths(paths), std::move(options));
      },
      py::arg("paths"), py::arg("jobs"), py::arg("all_files"), py::arg("hidden"),
      py::arg("follow"), py::arg("index"), py::arg("parse"), py::arg("exclude"),
      py::arg("max_depth"), py::arg("one_file_system"), py::arg("ext"));
}
