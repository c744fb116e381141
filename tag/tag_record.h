// TagRecord: what the tag reader found in one input.
//
// `frames` are in tag order, one per key: when a key occurs twice the
// later frame's value counts, at its own place. Keys and every string not
// marked raw are well-formed UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tag/text_decode.h"

namespace id3sift::tag {

enum class FrameKind {
  Text,     // T*** (TXXX too), COMM, USLT: `values`
  Url,      // W*** (WXXX too): `url`
  Picture,  // APIC (PIC): `mime`, `pictureType`, `description`, `size`
  Other,    // anything else, or a frame that could not be read: `size`
};

// Why a frame's contents are not given.
enum class Unread {
  No,
  Encrypted,   // encrypted frames are not decrypted
  Unreadable,  // bad compressed data, a decompressed size over the limit, an
               // unknown text encoding
};

struct Frame {
  std::string key;  // "TIT2", "TXXX:desc", "COMM:desc:lang", "APIC:desc", ...
  FrameKind kind = FrameKind::Other;
  std::vector<Value> values;
  Value url;
  std::string mime;  // ISO-8859-1 decoded
  std::uint8_t pictureType = 0;
  Value description;
  std::uint64_t size = 0;  // Picture: picture bytes; Other: frame data bytes
  Unread unread = Unread::No;
};

struct Id3v1 {
  std::string title, artist, album, year, comment;  // UTF-8 from ISO-8859-1, trimmed
  int track = 0;  // ID3v1.1's track number; 0 when absent
  std::uint8_t genre = 255;
};

struct TagRecord {
  bool hasV2 = false;
  std::uint8_t major = 0, revision = 0;  // "2.<major>.<revision>"
  std::vector<Frame> frames;
  std::optional<Id3v1> v1;
};

}  // namespace id3sift::tag
