#include "tag/text_decode.h"

#include "base/base64.h"
#include "base/utf8.h"

namespace id3sift::tag {
namespace {

bool wide(std::uint8_t encoding) { return encoding == 1 || encoding == 2; }

// UTF-16 to UTF-8; false for an unpaired surrogate. An odd last byte: a
// zero is half a terminator and goes; any other byte is read as a unit
// whose other byte is zero, as the reference reader reads it.
bool utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t units = n / 2 + (n % 2 == 1 && p[n - 1] != 0 ? 1 : 0);
  const auto unit = [&](std::size_t k) -> char32_t {
    const std::size_t i = 2 * k;
    const char32_t second = i + 1 < n ? p[i + 1] : 0;
    return bigEndian ? (char32_t{p[i]} << 8 | second) : (second << 8 | p[i]);
  };
  for (std::size_t k = 0; k < units; ++k) {
    char32_t c = unit(k);
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (k + 1 >= units) return false;
      const char32_t low = unit(k + 1);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++k;
    }
    base::appendUtf8(c, out);
  }
  return true;
}

}  // namespace

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) base::appendUtf8(static_cast<std::uint8_t>(c), out);
  return out;
}

Value decodeString(std::uint8_t encoding, std::string_view bytes) {
  Value value;
  bool ok = true;
  switch (encoding) {
    case 0: value.text = latin1ToUtf8(bytes); break;
    case 1: {
      bool bigEndian = false;  // what writers without a BOM mostly mean
      std::string_view body = bytes;
      if (body.size() >= 2) {
        const auto b0 = static_cast<std::uint8_t>(body[0]), b1 = static_cast<std::uint8_t>(body[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
          bigEndian = b0 == 0xFE;
          body.remove_prefix(2);
        }
      }
      ok = utf16ToUtf8(body, bigEndian, value.text);
      break;
    }
    case 2: {
      // A BOM here is text (U+FEFF), as the reference reader keeps it.
      ok = utf16ToUtf8(bytes, true, value.text);
      break;
    }
    case 3:
      ok = base::isValidUtf8(bytes);
      if (ok) value.text = std::string(bytes);
      break;
    default: ok = false;
  }
  if (!ok) {
    value.text = std::string(bytes);
    value.raw = true;
  }
  return value;
}

std::string_view takeTerminated(std::uint8_t encoding, std::string_view& rest, bool* found) {
  if (found != nullptr) *found = true;
  if (wide(encoding)) {
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
      if (rest[i] == 0 && rest[i + 1] == 0) {
        const std::string_view text = rest.substr(0, i);
        rest.remove_prefix(i + 2);
        return text;
      }
    }
  } else {
    const std::size_t end = rest.find('\0');
    if (end != std::string_view::npos) {
      const std::string_view text = rest.substr(0, end);
      rest.remove_prefix(end + 1);
      return text;
    }
  }
  if (found != nullptr) *found = false;
  const std::string_view text = rest;
  rest = {};
  return text;
}

std::string_view stripTerminators(std::uint8_t encoding, std::string_view bytes) {
  // Counted from the end, so the pairs need not sit at even offsets of
  // `bytes` (a comment's 3-byte language code comes before them).
  const std::size_t unit = wide(encoding) ? 2 : 1;
  while (bytes.size() >= unit &&
         bytes.substr(bytes.size() - unit).find_first_not_of('\0') == std::string_view::npos)
    bytes.remove_suffix(unit);
  return bytes;
}

std::vector<Value> decodeValues(std::uint8_t major, std::uint8_t encoding, std::string_view bytes,
                                std::size_t maxValues, bool* limited) {
  if (limited != nullptr) *limited = false;
  const std::size_t unit = wide(encoding) ? 2 : 1;
  if (major >= 4) {
    // One terminator ends the text; any before it end empty values.
    if (bytes.size() >= unit && bytes.size() % unit == 0 &&
        bytes.substr(bytes.size() - unit).find_first_not_of('\0') == std::string_view::npos)
      bytes.remove_suffix(unit);
  } else {
    bytes = stripTerminators(encoding, bytes);
  }
  std::vector<Value> values;
  for (;;) {
    if (values.size() + 1 == maxValues) {
      std::string_view rest = bytes;
      bool more = false;
      takeTerminated(encoding, rest, &more);
      if (more && limited != nullptr) *limited = true;
      values.push_back(decodeString(encoding, bytes));
      break;
    }
    bool found = false;
    values.push_back(decodeString(encoding, takeTerminated(encoding, bytes, &found)));
    if (!found) break;
  }
  return values;
}

std::string keyText(const Value& value) {
  return value.raw ? "base64:" + base::base64(value.text) : value.text;
}

}  // namespace id3sift::tag
