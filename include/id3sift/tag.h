// The tag of a file read by its structure, as `id3sift-batch --parse`
// reads it: the first ID3v2 tag at the start (2.2, 2.3 or 2.4), frame by
// frame, and the ID3v1 tag in the last 128 bytes. Where the format leaves a
// choice it reads as python3-mutagen's ID3(translate=False) does.
//
// Every function may be called from any number of threads at once. A Tag
// is an immutable value: copies share their contents, and one object may
// be read from any number of threads.
//
// Growth: Tag is one pointer to its contents, read through accessors, so
// what later versions read (new accessors of Tag) keeps its size and
// layout. Value, Frame, Id3v1 and Damage are plain values whose layout is
// fixed: a later version adds new types and accessors, not fields.
#ifndef ID3SIFT_TAG_H_
#define ID3SIFT_TAG_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "id3sift/audio.h"
#include "id3sift/error.h"
#include "id3sift/export.h"

namespace id3sift {

namespace lib {
struct TagAccess;
struct TagContents;  // the library's own
}

class ID3SIFT_EXPORT Tag {
 public:
  // A text of the tag: UTF-8, decoded from the frame's declared encoding;
  // with `raw` set, the bytes that did not decode in it (--parse shows them
  // as "base64:" and their standard base64).
  struct Value {
    std::string text;
    bool raw = false;
  };

  struct Frame {
    enum class Kind {
      Text,     // T*** (TXXX too), COMM, USLT: `values`
      Url,      // W*** (WXXX too): `url`
      Picture,  // APIC (2.2 PIC): `mime`, `pictureType`, `description`, `size`
      Other,    // any other frame, or one that could not be read: `size`
    };
    // The key python3-mutagen gives the frame: "TIT2", "WOAR:http://...",
    // "TXXX:desc", "WXXX:desc", "COMM:desc:lang", "USLT:desc:lang",
    // "APIC:desc", ...: a 2.2 frame under its 2.3 name. UTF-8.
    std::string key;
    Kind kind = Kind::Other;
    std::vector<Value> values;  // one per value (2.4 splits at terminators)
    Value url;
    std::string mime;  // ISO-8859-1, decoded to UTF-8
    int pictureType = 0;
    Value description;
    std::uint64_t size = 0;   // Picture: its picture bytes (never read); Other: its data bytes
    bool encrypted = false;   // Other: the frame is encrypted (not decrypted)
    bool unreadable = false;  // Other: bad compressed data, an unknown encoding, too large
  };

  // ID3v1 (ID3v1.1 when track > 0): texts decoded from ISO-8859-1, cut at
  // their first NUL, trailing spaces dropped.
  struct Id3v1 {
    std::string title, artist, album, year, comment;
    int track = 0;
    int genre = 255;
  };

  // Something the reader met that a well-formed tag does not have: where
  // (a byte offset in the file) and what, as the short stable code that
  // `id3sift-batch --parse` prints and its manual explains
  // ("tag-past-end", ...).
  struct Damage {
    std::uint64_t at = 0;
    std::string what;
  };

  // An empty tag: no ID3v2, no ID3v1, no damage.
  Tag();
  Tag(const Tag&) noexcept;
  Tag(Tag&&) noexcept;
  Tag& operator=(const Tag&) noexcept;
  Tag& operator=(Tag&&) noexcept;
  ~Tag();

  // "2.4.0" for an ID3v2.4.0 tag; empty when the file has no ID3v2 tag.
  const std::string& version() const noexcept;
  // The frames in tag order, one per key: frames with the same key are
  // merged into the first one's place, as python3-mutagen merges them.
  const std::vector<Frame>& frames() const noexcept;
  // The first frame with this key, or nullptr.
  const Frame* frame(std::string_view key) const noexcept;
  const std::optional<Id3v1>& v1() const noexcept;
  // What was damaged, in the order met; empty for a well-formed tag.
  const std::vector<Damage>& damage() const noexcept;
  // The properties of the MPEG audio after the tag; none when no audio
  // frame was found (damage() then holds "no-audio") or when the file is
  // not a regular file (a FIFO, a device: its length cannot be known
  // without reading it to its end).
  const std::optional<AudioProperties>& audio() const noexcept;

 private:
  friend struct lib::TagAccess;
  explicit Tag(std::shared_ptr<const lib::TagContents> contents) noexcept;
  std::shared_ptr<const lib::TagContents> contents_;
};

ID3SIFT_EXPORT bool operator==(const Tag& a, const Tag& b) noexcept;
inline bool operator!=(const Tag& a, const Tag& b) noexcept { return !(a == b); }

inline bool operator==(const Tag::Value& a, const Tag::Value& b) {
  return a.text == b.text && a.raw == b.raw;
}
inline bool operator!=(const Tag::Value& a, const Tag::Value& b) { return !(a == b); }
inline bool operator==(const Tag::Frame& a, const Tag::Frame& b) {
  return a.key == b.key && a.kind == b.kind && a.values == b.values && a.url == b.url &&
         a.mime == b.mime && a.pictureType == b.pictureType && a.description == b.description &&
         a.size == b.size && a.encrypted == b.encrypted && a.unreadable == b.unreadable;
}
inline bool operator!=(const Tag::Frame& a, const Tag::Frame& b) { return !(a == b); }
inline bool operator==(const Tag::Id3v1& a, const Tag::Id3v1& b) {
  return a.title == b.title && a.artist == b.artist && a.album == b.album && a.year == b.year &&
         a.comment == b.comment && a.track == b.track && a.genre == b.genre;
}
inline bool operator!=(const Tag::Id3v1& a, const Tag::Id3v1& b) { return !(a == b); }
inline bool operator==(const Tag::Damage& a, const Tag::Damage& b) {
  return a.at == b.at && a.what == b.what;
}
inline bool operator!=(const Tag::Damage& a, const Tag::Damage& b) { return !(a == b); }

// The tag of the file at `path`, read by its structure. A regular file is
// read where the tag is: its first bytes, the frames it reads (text, URL
// and comment frames whole, a picture's fields but not its bytes, only the
// headers of the others), 20 KiB where the audio starts (unless the first
// read holds them) and its last 160 bytes. Anything else that opens (a
// FIFO, a device) is read forward, at most 64 MiB, and has no ID3v1 and
// no audio properties.
// A file without a tag is no error: its Tag is empty. A damaged tag is no
// error either: what could be read, and Tag::damage() says what was not.
// Throws Error like scanFile: Failure::OpenFile "Unable to open file" (also
// for a directory, EISDIR, and a path with a NUL byte, EINVAL),
// Failure::ReadFile "Unable to read file".
// Cost: memory and work bounded by the limits id3sift-batch(1) names.
ID3SIFT_EXPORT Tag readTag(const std::string& path);
inline Tag readTag(const char* path) { return readTag(std::string(path)); }
inline Tag readTag(const std::filesystem::path& path) { return readTag(path.native()); }

// The tag of a byte string, as if it were a whole regular file (its ID3v1
// tag is looked for in its last 128 bytes, the audio after its tag). It
// never fails.
// Cost: linear in the tag.
ID3SIFT_EXPORT Tag parseTag(std::string_view bytes);

// The same file as one line of `id3sift-batch --parse -f jsonl`, newline
// included:
//   {"path":P,"version":"2.4.0","frames":{KEY:VALUE,...},
//    "damage":[{"at":OFFSET,"what":CODE},...],"audio":{...},"v1":{...}}
// Cost: linear in the tag.
ID3SIFT_EXPORT std::string formatJsonLine(std::string_view path, const Tag& tag);

}  // namespace id3sift

#endif  // ID3SIFT_TAG_H_
