// Text in ID3v2 frames: the four declared encodings to UTF-8, terminated
// strings and NUL-separated values.
//
// Encodings: 0 ISO-8859-1, 1 UTF-16 (byte order from a BOM, which goes;
// little-endian without one), 2 UTF-16BE (a BOM is text), 3 UTF-8. A
// terminator is one 0x00, or two at an even offset in the UTF-16
// encodings. An odd last UTF-16 byte is half a terminator when 0, else a
// unit whose other byte is 0. A string that does not decode in its
// encoding (UTF-8 that is not well-formed, an unpaired surrogate) is kept
// as its raw bytes with `raw` set, for the caller to show as "base64:" and
// those bytes. Everything else comes out as
// well-formed UTF-8. Pure functions, linear in the input, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace id3sift::tag {

struct Value {
  std::string text;  // UTF-8, or the raw bytes when `raw`
  bool raw = false;
  bool operator==(const Value&) const = default;
};

inline bool knownEncoding(std::uint8_t encoding) { return encoding <= 3; }

// One string, terminators and all, decoded.
Value decodeString(std::uint8_t encoding, std::string_view bytes);

// The string at the start of `rest` up to its terminator; `rest` then
// starts after the terminator (or is empty when there was none, and then
// `found`, if given, is set false).
std::string_view takeTerminated(std::uint8_t encoding, std::string_view& rest,
                                bool* found = nullptr);

// The values of a text, split at each terminator as tag readers split
// them: every piece is a value, empty ones included, so an empty text is
// one empty value and "a\0" in 2.4 (one terminator dropped first) is "a".
// `major` 4 drops one trailing terminator; 2 and 3 drop them all, as the
// caller does (stripTerminators) before it reads the frame's fields. At
// most `maxValues`: the last holds the rest of the text, terminators and
// all, so nothing is lost and a text of terminators costs no more than its
// bytes.
inline constexpr std::size_t kMaxValues = 4096;
// `limited`, if given, is set when the values were cut at maxValues.
std::vector<Value> decodeValues(std::uint8_t major, std::uint8_t encoding, std::string_view bytes,
                                std::size_t maxValues = kMaxValues, bool* limited = nullptr);

// `bytes` without its trailing terminators, counted in pairs from the end
// in the UTF-16 encodings (so an odd-length body loses whole pairs).
std::string_view stripTerminators(std::uint8_t encoding, std::string_view bytes);

// ISO-8859-1 to UTF-8 (every byte decodes).
std::string latin1ToUtf8(std::string_view bytes);

// `value` as key text: the UTF-8, or "base64:" and the raw bytes.
std::string keyText(const Value& value);

}  // namespace id3sift::tag
