// Damage: what the tag reader met that a well-formed tag does not have, or
// a limit it stopped at, or a file with no audio, with where it met it.
//
// `at` is a byte offset in the input: of the tag header, the extended
// header, or the frame header concerned (for no-audio, where the audio
// would start). New codes are added at the end. In a tag unsynchronised as a
// whole (2.2, 2.3) it is counted in the tag's bytes with the
// unsynchronisation undone, from the start of the input. damageName()
// gives each code's short name, stable across versions (the jsonl, the
// index and the man page use it); damageNamed() reads one back. Pure, any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace id3sift::tag {

enum class DamageCode : std::uint8_t {
  TagPastEnd,         // "tag-past-end": the tag's size runs past the end of the input
  FramePastTag,       // "frame-past-tag": a frame's size runs past the tag (its data is cut
                      // at the tag's end and the frame list ends)
  BadFrameHeader,     // "bad-frame-header": a frame header with a malformed ID (skipped by
                      // its size, or the frame list ends when that runs past the tag)
  PlainSizes,         // "plain-sizes": 2.4 frame sizes written as plain integers
  MissingExtHeader,   // "missing-ext-header": an extended header flagged but absent
  BadExtHeader,       // "bad-ext-header": an extended header whose size cannot be (no frames)
  BadCompression,     // "bad-compression": a frame that does not decompress
  MergedDuplicates,   // "merged-duplicates": a frame whose key an earlier frame has
  Undecodable,        // "undecodable": bytes that do not decode in their declared encoding,
                      // or an encoding that does not exist
  CompressedTag,      // "compressed-tag": a 2.2 tag flagged compressed (no frames)
  LimitFrames,        // "limit-frames": kMaxFrames frames read; the rest are not
  LimitFrameSize,     // "limit-frame-size": a frame over kMaxFrameData (not read)
  LimitText,          // "limit-text": the record's output reached kMaxRecordText; the rest
                      // of the frames are not read
  LimitValues,        // "limit-values": a frame's text holds more than kMaxValues values;
                      // the last one holds the rest
  NoAudio,            // "no-audio": no MPEG audio frame where the audio starts (after the
                      // ID3v2 tag) in an input of known size; `at` is that offset
};
inline constexpr int kDamageCodes = 15;

struct Damage {
  std::uint64_t at = 0;
  DamageCode what = DamageCode::TagPastEnd;
  bool operator==(const Damage&) const = default;
};

std::string_view damageName(DamageCode code);
std::optional<DamageCode> damageNamed(std::string_view name);

}  // namespace id3sift::tag
