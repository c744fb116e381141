#include "records.h"

#include <array>
#include <optional>
#include <string>

namespace id3sift::python {
namespace {

// Interned once and kept for the life of the process: every record reuses
// them, and the dicts' lookups compare them by identity.
struct Keys {
  PyObject* path = PyUnicode_InternFromString("path");
  std::array<PyObject*, 7> frames = {
      PyUnicode_InternFromString("TDRC"), PyUnicode_InternFromString("TYER"),
      PyUnicode_InternFromString("TALB"), PyUnicode_InternFromString("TIT2"),
      PyUnicode_InternFromString("TPE1"), PyUnicode_InternFromString("TSSE"),
      PyUnicode_InternFromString("APIC"),
  };
  PyObject* userTexts = PyUnicode_InternFromString("TXXX");
  PyObject* userTextCount = PyUnicode_InternFromString("TXXXCount");
  PyObject* error = PyUnicode_InternFromString("error");
  PyObject* reason = PyUnicode_InternFromString("reason");
};

const Keys& keys() {
  static const Keys interned;  // plain pointers: nothing to release at exit
  return interned;
}

void set(py::dict& record, PyObject* key, py::handle value) {
  if (PyDict_SetItem(record.ptr(), key, value.ptr()) != 0) throw py::error_already_set();
}

}  // namespace

py::str text(std::string_view bytes) {
  PyObject* decoded =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

py::dict tagsRecord(py::handle path, const Tags& tags) {
  const Keys& key = keys();
  py::dict record;
  if (path) set(record, key.path, path);
  const std::array<const std::optional<std::string>*, 7> frames = {
      &tags.TDRC, &tags.TYER, &tags.TALB, &tags.TIT2, &tags.TPE1, &tags.TSSE, &tags.APIC,
  };
  for (std::size_t k = 0; k < frames.size(); ++k)
    if (*frames[k]) set(record, key.frames[k], text(**frames[k]));
  if (tags.userTextCount > 0) {
    py::list texts(tags.userTexts.size());
    for (std::size_t i = 0; i < tags.userTexts.size(); ++i)
      texts[i] = text(tags.userTexts[i].text);
    set(record, key.userTexts, texts);
    set(record, key.userTextCount, py::int_(tags.userTextCount));
  }
  return record;
}

py::dict errorRecord(py::handle path, std::string_view error, std::string_view reason) {
  const Keys& key = keys();
  py::dict record;
  set(record, key.path, path);
  set(record, key.error, text(error));
  set(record, key.reason, text(reason));
  return record;
}

}  // namespace id3sift::python
