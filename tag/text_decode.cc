#include "tag/text_decode.h"

namespace id3sift::tag {
namespace {

bool wide(std::uint8_t encoding) { return encoding == 1 || encoding == 2; }

void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool wellFormedUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const std::uint8_t b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int more;
    std::uint8_t low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p <= more || p[1] < low || p[1] > high) return false;
    for (int k = 2; k <= more; ++k)
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    p += more + 1;
  }
  return true;
}

// UTF-16 to UTF-8; false for an unpaired surrogate or an odd non-zero end.
bool utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size();
  if (n % 2 == 1) {
    if (p[n - 1] != 0) return false;
    --n;  // half a terminator
  }
  const auto unit = [&](std::size_t i) -> char32_t {
    return bigEndian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
  };
  for (std::size_t i = 0; i < n; i += 2) {
    char32_t c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 4 > n) return false;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    appendUtf8(c, out);
  }
  return true;
}

}  // namespace

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) appendUtf8(static_cast<std::uint8_t>(c), out);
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
      std::string_view body = bytes;
      // Some writers put a BOM in front of UTF-16BE too; it is no text.
      if (body.size() >= 2 && static_cast<std::uint8_t>(body[0]) == 0xFE &&
          static_cast<std::uint8_t>(body[1]) == 0xFF)
        body.remove_prefix(2);
      ok = utf16ToUtf8(body, true, value.text);
      break;
    }
    case 3:
      ok = wellFormedUtf8(bytes);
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
  const std::size_t unit = wide(encoding) ? 2 : 1;
  if (unit == 2 && bytes.size() % 2 == 1 && bytes.back() == 0) bytes.remove_suffix(1);
  while (bytes.size() >= unit && bytes.size() % unit == 0 &&
         bytes.substr(bytes.size() - unit).find_first_not_of('\0') == std::string_view::npos)
    bytes.remove_suffix(unit);
  return bytes;
}

std::vector<Value> decodeValues(std::uint8_t major, std::uint8_t encoding, std::string_view bytes,
                                std::size_t maxValues) {
  const std::size_t unit = wide(encoding) ? 2 : 1;
  if (major >= 4) {
    // One terminator ends the text; any before it end empty values.
    if (unit == 2 && bytes.size() % 2 == 1 && bytes.back() == 0) bytes.remove_suffix(1);
    if (bytes.size() >= unit && bytes.size() % unit == 0 &&
        bytes.substr(bytes.size() - unit).find_first_not_of('\0') == std::string_view::npos)
      bytes.remove_suffix(unit);
  } else {
    bytes = stripTerminators(encoding, bytes);
  }
  std::vector<Value> values;
  for (;;) {
    if (values.size() + 1 == maxValues) {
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
  return value.raw ? "base64:" + base64(value.text) : value.text;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) -> std::uint32_t { return static_cast<std::uint8_t>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kDigits[(v >> shift) & 63]);
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t v = at(i) << 16;
    if (left == 2) v |= at(i + 1) << 8;
    text.push_back(kDigits[(v >> 18) & 63]);
    text.push_back(kDigits[(v >> 12) & 63]);
    text.push_back(left == 2 ? kDigits[(v >> 6) & 63] : '=');
    text.push_back('=');
  }
  return text;
}

}  // namespace id3sift::tag
