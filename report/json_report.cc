#include "report/json_report.h"

#include <cstdint>

namespace id3sift {
namespace {

constexpr std::string_view kBase64Prefix = "base64:";

void writeBase64(std::string_view bytes, Output& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                            static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kDigits[(v >> shift) & 63]);
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    text.push_back(kDigits[(v >> 18) & 63]);
    text.push_back(kDigits[(v >> 12) & 63]);
    text.push_back(left == 2 ? kDigits[(v >> 6) & 63] : '=');
    text.push_back('=');
  }
  out.write(text);
}

void writeEscaped(std::string_view bytes, Output& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b >= 0x20 && b != '"' && b != '\\' && b != 0x7F) continue;
    out.write(bytes.substr(start, i - start));
    start = i + 1;
    switch (b) {
      case '"': out.write("\\\""); break;
      case '\\': out.write("\\\\"); break;
      case '\b': out.write("\\b"); break;
      case '\f': out.write("\\f"); break;
      case '\n': out.write("\\n"); break;
      case '\r': out.write("\\r"); break;
      case '\t': out.write("\\t"); break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
        out.write(std::string_view(escape, 6));
      }
    }
  }
  out.write(bytes.substr(start));
}

void writeKey(std::string_view key, Output& out) {
  out.write(",\"");
  out.write(key);
  out.write("\":");
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const std::uint8_t b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int more;
    std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) low = 0xA0;   // no overlong forms
      if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (end - p <= more) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int k = 2; k <= more; ++k) {
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    }
    p += more + 1;
  }
  return true;
}

void writeJsonString(std::string_view bytes, Output& out) {
  out.write("\"");
  if (bytes.starts_with(kBase64Prefix) || !isValidUtf8(bytes)) {
    out.write(kBase64Prefix);
    writeBase64(bytes, out);
  } else {
    writeEscaped(bytes, out);
  }
  out.write("\"");
}

void printJsonLine(std::string_view path, const ReportLines& lines, Output& out) {
  out.write("{\"path\":");
  writeJsonString(path, out);
  for (std::size_t k = 0; k < kFrameLineCount; ++k) {
    if (!lines.frames[k]) continue;
    writeKey(frameLineId(static_cast<FrameLine>(k)), out);
    writeJsonString(*lines.frames[k], out);
  }
  if (lines.userTextCount > 0) {
    writeKey("TXXX", out);
    out.write("[");
    for (std::size_t i = 0; i < lines.userTexts.size(); ++i) {
      if (i > 0) out.write(",");
      writeJsonString(lines.userTexts[i].text, out);
    }
    out.write("]");
    writeKey("TXXXCount", out);
    out.writeNumber(static_cast<unsigned>(lines.userTextCount));
  }
  out.write("}\n");
}

void printJsonError(std::string_view path, std::string_view error, std::string_view reason,
                    Output& out) {
  out.write("{\"path\":");
  writeJsonString(path, out);
  writeKey("error", out);
  writeJsonString(error, out);
  writeKey("reason", out);
  writeJsonString(reason, out);
  out.write("}\n");
}

}  // namespace id3sift
