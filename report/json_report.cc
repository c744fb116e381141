/*
 * Writes scan results and errors as one-line JSON objects. Both printers open the object with
 * "path" and add later members through writeKey; their text values go through writeJsonString,
 * which picks escaping or base64 for the whole string. Output is streamed piece by piece, so the
 * order of the calls is the order of the JSON.
 */
#include "report/json_report.h"

#include <cstdint>

#include "base/base64.h"
#include "base/utf8.h"

namespace id3sift::report {

using io::Output;

namespace {

constexpr std::string_view kBase64Prefix = "base64:";

// Copies runs of plain bytes in one write: `start` marks the first byte not yet written. For a"b
// the quote at i = 1 flushes a, writes the escape and sets start to 2; the last write gives b.
// Bytes from 0x80 up pass unchanged, so the caller must have checked the UTF-8.
void writeEscaped(std::string_view bytes, Output& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, since a negative char would fail the 0x20 test and index kHex out of range.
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
        // Just bytes below 0x20 and 0x7F get here, so two hex digits suffice: 0x1F gives 1 and f.
        // The array has no final NUL, hence the explicit length.
        const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
        out.write(std::string_view(escape, 6));
      }
    }
  }
  out.write(bytes.substr(start));
}

// "base64:" and the encoding of `bytes`, a part at a time through a
// buffer of its own, a multiple of 3 bytes (so padding only at the end):
// no string made for the whole text. Apart, so that the buffer is not
// set up for the texts written as they are.
[[gnu::noinline]] void writeBase64(std::string_view bytes, Output& out) {
  out.write(kBase64Prefix);
  constexpr std::size_t kPart = 3 * 1024;
  char digits[base::base64Size(kPart)];
  for (std::size_t at = 0; at < bytes.size(); at += kPart) {
    const char* end = base::encodeBase64(bytes.substr(at, kPart), digits);
    out.write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
}

// Starts with a comma, so a member must already stand before it. The key is not escaped.
void writeKey(std::string_view key, Output& out) {
  out.write(",\"");
  out.write(key);
  out.write("\":");
}

}  // namespace

void writeJsonString(std::string_view bytes, Output& out) {
  out.write("\"");
  // A plain text that begins with the prefix is encoded too; otherwise a reader would take it for
  // base64.
  if (bytes.starts_with(kBase64Prefix) || !base::isValidUtf8(bytes)) {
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
  // The count includes slots too short to print, so "TXXX" can be an empty array beside a count of
  // 1.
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

}  // namespace id3sift::report
