/*
 * Builds Python dicts from the library's native structures, with pybind11 owning the references
 * and the CPython API doing the inserts. The three record builders fetch the shared key objects,
 * start an empty dict and fill it step by step; since a dict keeps insertion order, the order of
 * the statements is the order of the record's keys. tagRecord hands its frames and audio to
 * helpers that return ready values. Native text is turned into str by one function, and a failed
 * insert or decode leaves as a C++ exception carrying the pending Python error.
 */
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
  // Paired by index with the array of fields in tagsRecord: a code added, removed or moved here
  // must change there too, or values land under the wrong key.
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
  // A parsed tag's record.
  PyObject* version = PyUnicode_InternFromString("version");
  PyObject* tagFrames = PyUnicode_InternFromString("frames");
  PyObject* v1 = PyUnicode_InternFromString("v1");
  PyObject* mime = PyUnicode_InternFromString("mime");
  PyObject* type = PyUnicode_InternFromString("type");
  PyObject* description = PyUnicode_InternFromString("description");
  PyObject* size = PyUnicode_InternFromString("size");
  PyObject* encrypted = PyUnicode_InternFromString("encrypted");
  PyObject* unreadable = PyUnicode_InternFromString("unreadable");
  // Same order as the array of ID3v1 fields in tagRecord, which walks both with one index.
  std::array<PyObject*, 5> v1Texts = {
      PyUnicode_InternFromString("title"), PyUnicode_InternFromString("artist"),
      PyUnicode_InternFromString("album"), PyUnicode_InternFromString("year"),
      PyUnicode_InternFromString("comment"),
  };
  PyObject* track = PyUnicode_InternFromString("track");
  PyObject* genre = PyUnicode_InternFromString("genre");
  PyObject* damage = PyUnicode_InternFromString("damage");
  PyObject* at = PyUnicode_InternFromString("at");
  PyObject* what = PyUnicode_InternFromString("what");
  PyObject* audio = PyUnicode_InternFromString("audio");
  // The audio object's members, in the jsonl record's order.
  PyObject* layer = PyUnicode_InternFromString("layer");
  PyObject* mode = PyUnicode_InternFromString("mode");
  PyObject* channels = PyUnicode_InternFromString("channels");
  PyObject* sampleRate = PyUnicode_InternFromString("sample_rate");
  PyObject* bitrate = PyUnicode_InternFromString("bitrate");
  PyObject* bitrateMode = PyUnicode_InternFromString("bitrate_mode");
  PyObject* length = PyUnicode_InternFromString("length");
  PyObject* encoderInfo = PyUnicode_InternFromString("encoder_info");
  PyObject* encoderSettings = PyUnicode_InternFromString("encoder_settings");
  PyObject* trackGain = PyUnicode_InternFromString("track_gain");
  PyObject* trackPeak = PyUnicode_InternFromString("track_peak");
  PyObject* albumGain = PyUnicode_InternFromString("album_gain");
  PyObject* sketchy = PyUnicode_InternFromString("sketchy");
  PyObject* encoderDelay = PyUnicode_InternFromString("encoder_delay");
  PyObject* encoderPadding = PyUnicode_InternFromString("encoder_padding");
  // Equal to tagFrames, so interning yields the same object twice. Here it keys the audio's frame
  // count, there the tag's dict of frames.
  PyObject* audioFrames = PyUnicode_InternFromString("frames");
  PyObject* header = PyUnicode_InternFromString("header");
};

// The strings are made on the first call, not when the library loads, so the interpreter is
// running and the caller's GIL covers their creation.
const Keys& keys() {
  static const Keys interned;  // plain pointers: nothing to release at exit
  return interned;
}

// PyDict_SetItem takes its own references to key and value, so callers may pass temporaries or the
// borrowed Py_True. Setting a key again replaces its value but keeps its first position.
void set(py::dict& record, PyObject* key, py::handle value) {
  if (PyDict_SetItem(record.ptr(), key, value.ptr()) != 0) throw py::error_already_set();
}

py::object frameValue(const Tag::Frame& frame) {
  const Keys& key = keys();
  switch (frame.kind) {
    case Tag::Frame::Kind::Text: {
      // The list starts with empty slots, each filled before the list is returned. A frame with
      // one value still gives a list, and one with none an empty list.
      py::list values(frame.values.size());
      for (std::size_t i = 0; i < frame.values.size(); ++i) values[i] = text(frame.values[i].text);
      return values;
    }
    case Tag::Frame::Kind::Url:
      return text(frame.url.text);
    case Tag::Frame::Kind::Picture: {
      py::dict picture;
      set(picture, key.mime, text(frame.mime));
      set(picture, key.type, py::int_(frame.pictureType));
      set(picture, key.description, text(frame.description.text));
      set(picture, key.size, py::int_(frame.size));
      return picture;
    }
    // Leaves the switch instead of returning, so a kind outside the enumerators also ends in the
    // generic dict below.
    case Tag::Frame::Kind::Other:
      break;
  }
  py::dict other;
  set(other, key.size, py::int_(frame.size));
  // Both flags are stored only when true, so a consumer tests for the key. A frame with neither
  // gives just its size.
  if (frame.encrypted) set(other, key.encrypted, Py_True);
  if (frame.unreadable) set(other, key.unreadable, Py_True);
  return other;
}

// As jsonl gives it: "version" 1, 2 (int) or 2.5 (float); the gains and
// counts only when present.
py::dict audioRecord(const AudioProperties& audio) {
  const Keys& key = keys();
  py::dict out;
  const double version = audio.version();
  // A whole number survives the cast: 2.0 becomes 2, compares equal and is stored as an int. 2.5
  // is cut to 2, differs and stays a float.
  if (version == static_cast<int>(version))
    set(out, key.version, py::int_(static_cast<int>(version)));
  else
    set(out, key.version, py::float_(version));
  set(out, key.layer, py::int_(audio.layer()));
  set(out, key.mode, text(audio.modeName()));
  set(out, key.channels, py::int_(audio.channels()));
  set(out, key.sampleRate, py::int_(audio.sampleRate()));
  set(out, key.bitrate, py::int_(audio.bitrate()));
  set(out, key.bitrateMode, text(audio.bitrateModeName()));
  set(out, key.length, py::float_(audio.length()));
  set(out, key.encoderInfo, text(audio.encoderInfo()));
  set(out, key.encoderSettings, text(audio.encoderSettings()));
  // Presence is tested, not the number: a gain of 0.0 is still stored, and an absent one leaves no
  // key.
  if (const auto gain = audio.trackGain()) set(out, key.trackGain, py::float_(*gain));
  if (const auto peak = audio.trackPeak()) set(out, key.trackPeak, py::float_(*peak));
  if (const auto gain = audio.albumGain()) set(out, key.albumGain, py::float_(*gain));
  set(out, key.sketchy, audio.sketchy() ? Py_True : Py_False);
  // As with the gains, a delay, padding or frame count of 0 that is present gets its key.
  if (const auto delay = audio.encoderDelay()) set(out, key.encoderDelay, py::int_(*delay));
  if (const auto padding = audio.encoderPadding()) set(out, key.encoderPadding, py::int_(*padding));
  if (const auto frames = audio.frames()) set(out, key.audioFrames, py::int_(*frames));
  set(out, key.header, text(audio.headerName()));
  return out;
}

}  // namespace

py::str text(std::string_view bytes) {
  // The length is passed along, so the view needs no terminator and a zero byte inside it is kept.
  // An undecodable byte such as 0xFF becomes the lone surrogate U+DCFF.
  PyObject* decoded =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (decoded == nullptr) throw py::error_already_set();
  // The decoder returned a new reference, which the str takes over; borrowing it instead would
  // leak one string per call.
  return py::reinterpret_steal<py::str>(decoded);
}

py::dict tagsRecord(py::handle path, const Tags& tags) {
  const Keys& key = keys();
  py::dict record;
  if (path) set(record, key.path, path);
  // Pointers spare copying the strings. Below, one dereference asks whether the field is present
  // and two give its text, so a present but empty text still gets its key.
  const std::array<const std::optional<std::string>*, 7> frames = {
      &tags.TDRC, &tags.TYER, &tags.TALB, &tags.TIT2, &tags.TPE1, &tags.TSSE, &tags.APIC,
  };
  for (std::size_t k = 0; k < frames.size(); ++k)
    if (*frames[k]) set(record, key.frames[k], text(**frames[k]));
  // The two keys appear together or not at all. The list's length follows userTexts, while the
  // number comes from its own field.
  if (tags.userTextCount > 0) {
    py::list texts(tags.userTexts.size());
    for (std::size_t i = 0; i < tags.userTexts.size(); ++i)
      texts[i] = text(tags.userTexts[i].text);
    set(record, key.userTexts, texts);
    set(record, key.userTextCount, py::int_(tags.userTextCount));
  }
  return record;
}

py::dict tagRecord(py::handle path, const Tag& tag) {
  const Keys& key = keys();
  py::dict record;
  // Only a null handle is skipped; Python's None is an object and would be stored.
  if (path) set(record, key.path, path);
  if (!tag.version().empty()) set(record, key.version, text(tag.version()));
  // Stored even when no frame fills it, so a consumer can rely on "frames" being there.
  py::dict frames;
  for (const Tag::Frame& frame : tag.frames()) {
    // Held in a variable because set() takes a bare pointer: the str must live until the dict has
    // its own reference. Were a key to come twice, the later value would replace the earlier.
    const py::str name = text(frame.key);
    set(frames, name.ptr(), frameValue(frame));
  }
  set(record, key.tagFrames, frames);
  if (!tag.damage().empty()) {
    py::list damage(tag.damage().size());
    for (std::size_t i = 0; i < tag.damage().size(); ++i) {
      py::dict entry;
      set(entry, key.at, py::int_(tag.damage()[i].at));
      set(entry, key.what, text(tag.damage()[i].what));
      damage[i] = entry;
    }
    set(record, key.damage, damage);
  }
  // Binding to a const reference works whether audio() returns a reference or a value; a temporary
  // would live to the end of the if. The same holds for v1() below.
  if (const std::optional<AudioProperties>& audio = tag.audio())
    set(record, key.audio, audioRecord(*audio));
  if (const std::optional<Tag::Id3v1>& id3v1 = tag.v1()) {
    py::dict v1;
    const std::array<const std::string*, 5> texts = {
        &id3v1->title, &id3v1->artist, &id3v1->album, &id3v1->year, &id3v1->comment,
    };
    for (std::size_t k = 0; k < texts.size(); ++k) set(v1, key.v1Texts[k], text(*texts[k]));
    // Track 0 counts as no track and gets no key, while the genre is stored whatever its number.
    if (id3v1->track > 0) set(v1, key.track, py::int_(id3v1->track));
    set(v1, key.genre, py::int_(id3v1->genre));
    set(record, key.v1, v1);
  }
  return record;
}

// Unlike in the two builders above, path is set without a test, so it must not be null.
py::dict errorRecord(py::handle path, std::string_view error, std::string_view reason) {
  const Keys& key = keys();
  py::dict record;
  set(record, key.path, path);
  set(record, key.error, text(error));
  set(record, key.reason, text(reason));
  return record;
}

}  // namespace id3sift::python
