#include "index/user_text_json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace id3sift::batch {
namespace {

constexpr std::string_view kBase64Prefix = "base64:";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Length of the well-formed UTF-8 sequence at the start of `bytes` (RFC
// 3629: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view bytes) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
  }
  return length;
}

bool isPlainText(std::string_view text) {
  if (text.starts_with(kBase64Prefix)) return false;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = sequenceLength(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void appendBase64(std::string_view bytes, std::string& out) {
  out += kBase64Prefix;
  const std::size_t begin = out.size();
  out.resize(begin + (bytes.size() + 2) / 3 * 4);
  char* to = out.data() + begin;
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3, to += 4) {
    const std::uint32_t group = std::uint32_t{from[at]} << 16 | std::uint32_t{from[at + 1]} << 8 |
                                from[at + 2];
    to[0] = kBase64[group >> 18];
    to[1] = kBase64[group >> 12 & 63];
    to[2] = kBase64[group >> 6 & 63];
    to[3] = kBase64[group & 63];
  }
  if (const std::size_t left = bytes.size() - at; left > 0) {
    const std::uint32_t group =
        std::uint32_t{from[at]} << 16 | (left == 2 ? std::uint32_t{from[at + 1]} << 8 : 0);
    to[0] = kBase64[group >> 18];
    to[1] = kBase64[group >> 12 & 63];
    to[2] = left == 2 ? kBase64[group >> 6 & 63] : '=';
    to[3] = '=';
  }
}

constexpr std::array<signed char, 256> kBase64Values = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (int k = 0; k < 64; ++k) values[static_cast<unsigned char>(kBase64[k])] = static_cast<signed char>(k);
  return values;
}();

// Decodes standard base64 (padded) onto `out`.
bool readBase64(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t begin = out.size();
  out.resize(begin + text.size() / 4 * 3);
  auto* to = reinterpret_cast<unsigned char*>(out.data() + begin);
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  for (std::size_t g = 0; g < groups; ++g, from += 4, to += 3) {
    int a = kBase64Values[from[0]], b = kBase64Values[from[1]], c = kBase64Values[from[2]],
        d = kBase64Values[from[3]];
    if ((a | b | c | d) < 0) {
      // Only the padding of the last group may be other than base64.
      if (g + 1 != groups || a < 0 || b < 0) return false;
      if (padding == 2 && c < 0 && d < 0) {
        c = d = 0;
      } else if (padding == 1 && c >= 0 && d < 0) {
        d = 0;
      } else {
        return false;
      }
    }
    const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    to[0] = static_cast<unsigned char>(group >> 16);
    to[1] = static_cast<unsigned char>(group >> 8);
    to[2] = static_cast<unsigned char>(group);
  }
  out.erase(out.size() - padding);
  return true;
}

// Reads the string that starts at json[at] (its opening quote) onto `out`,
// as encodeUserTexts wrote it.
bool readString(std::string_view json, std::size_t& at, std::string& out) {
  if (at >= json.size() || json[at] != '"') return false;
  const std::size_t begin = ++at;
  // The closing quote is the first one, unless a backslash comes before it.
  const void* quote = std::memchr(json.data() + begin, '"', json.size() - begin);
  if (quote == nullptr) return false;
  std::size_t end = static_cast<std::size_t>(static_cast<const char*>(quote) - json.data());
  const bool escaped = std::memchr(json.data() + begin, '\\', end - begin) != nullptr;
  if (escaped) {
    for (end = begin; end < json.size() && json[end] != '"'; ++end) {
      if (json[end] == '\\') ++end;
    }
    if (end >= json.size()) return false;
  }
  const std::string_view body = json.substr(begin, end - begin);
  at = end + 1;
  if (body.starts_with(kBase64Prefix)) return !escaped && readBase64(body.substr(kBase64Prefix.size()), out);
  if (!escaped) {
    out.append(body);
    return true;
  }
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (body[k] == '\\') {
      if (++k == body.size() || (body[k] != '"' && body[k] != '\\')) return false;
    }
    out += body[k];
  }
  return true;
}

}  // namespace

void encodeUserTexts(const std::vector<UserTextLine>& lines, std::string& json) {
  json += '{';
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) json += ',';
    json += '"';
    json += std::to_string(lines[k].slot);
    json += "\":\"";
    const std::string_view text = lines[k].text;
    if (isPlainText(text)) {
      // Runs between quotes and backslashes go in whole.
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t stop = std::min(text.find('"', at), text.find('\\', at));
        if (stop == std::string_view::npos) {
          json.append(text.substr(at));
          break;
        }
        json.append(text.substr(at, stop - at));
        json += '\\';
        json += text[stop];
        at = stop + 1;
      }
    } else {
      appendBase64(text, json);
    }
    json += '"';
  }
  json += '}';
}

bool decodeUserTexts(std::string_view json, std::string& bytes, UserTextBytes& into) {
  std::size_t at = 0;
  if (json.empty() || json[at++] != '{') return false;
  if (at < json.size() && json[at] == '}') return at + 1 == json.size();
  for (;;) {
    // "slot":"text"
    if (at + 4 > json.size() || json[at] != '"' || json[at + 1] < '1' || json[at + 1] > '9' ||
        json[at + 2] != '"' || json[at + 3] != ':') {
      return false;
    }
    const int slot = json[at + 1] - '0';
    at += 4;
    const std::size_t begin = bytes.size();
    if (!readString(json, at, bytes) || !into.text(slot, begin, bytes.size() - begin)) return false;
    if (at >= json.size()) return false;
    if (json[at] == '}') return at + 1 == json.size();
    if (json[at++] != ',') return false;
  }
}

}  // namespace id3sift::batch
