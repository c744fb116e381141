// TagRecord: what the tag reader found in one input.
//
// `frames` are in tag order, one per key, keyed as the reference reader
// keys them. When a key occurs again the frames merge at the first one's
// place: a text frame's values that are new are appended; a later lyrics,
// list of people (TIPL, TMCL, IPLS), URL or other frame replaces the
// earlier; a frame that could not be read
// never replaces one that could (and one that could replaces it), nor one
// holding a raw value, URL or description one that decodes; a
// second picture of a description gets the key with a space added (as
// often as needed), its description unchanged. `damage` lists what the
// reader met that a well-formed tag does not have, in the order met.
// `audio` holds the properties of the MPEG audio after the tag
// (audio/audio_properties.h), absent when none was found (damage then
// says no-audio) or when the input's size is unknown (a stream).
// Keys and every string not marked raw are well-formed UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_properties.h"
#include "tag/damage.h"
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
  Unreadable,  // bad compressed data, a size over kMaxFrameData, an unknown
               // text encoding, a picture's fields cut short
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
  std::vector<Damage> damage;
  std::optional<audio::AudioProperties> audio;
};

}  // namespace id3sift::tag
