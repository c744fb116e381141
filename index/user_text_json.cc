#include "index/user_text_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/base64.h"
#include "base/utf8.h"

namespace id3sift::index {

using report::UserTextLine;

namespace {

constexpr std::string_view kBase64Prefix = "base64:";

bool isPlainText(std::string_view text) {
  if (text.starts_with(kBase64Prefix)) return false;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = base::utf8SequenceLength(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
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
  if (body.starts_with(kBase64Prefix)) return !escaped && base::decodeBase64(body.substr(kBase64Prefix.size()), out);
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

void appendJsonText(std::string_view text, std::string& json) {
  json += '"';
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
    json += kBase64Prefix;
    base::appendBase64(text, json);
  }
  json += '"';
}


namespace {

// The JSON string that begins at json[at] (its opening quote), quotes
// included, as report/json_report.h writes one; empty when there is none.
std::string_view jsonStringAt(std::string_view json, std::size_t at) {
  if (at >= json.size() || json[at] != '"') return {};
  std::size_t end = at + 1;
  for (;;) {
    const void* quote = std::memchr(json.data() + end, '"', json.size() - end);
    if (quote == nullptr) return {};
    const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(quote) - json.data());
    // The quote ends the string unless an odd run of backslashes is before it.
    std::size_t slashes = 0;
    while (stop - slashes > at + 1 && json[stop - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return json.substr(at, stop + 1 - at);
    end = stop + 1;
  }
}

// Whether the JSON string `written` (from the record) is what
// appendJsonText writes for its text: base64 in both, or escapes of '"'
// and '\' only (a control byte the record escapes goes to base64 here).
bool writtenAlike(std::string_view written) {
  if (written.starts_with("\"base64:")) return true;
  for (std::size_t at = written.find('\\'); at != std::string_view::npos; at = written.find('\\', at + 2)) {
    if (at + 1 >= written.size() || (written[at + 1] != '"' && written[at + 1] != '\\')) return false;
  }
  return true;
}

// Where the strings of the record's "TXXX" array begin (past its '['),
// found by stepping over each member before it, a string at a time; the
// record's size when it has none.
std::size_t recordTextsAt(std::string_view record) {
  std::size_t at = record.empty() || record[0] != '{' ? record.size() : 1;
  while (at < record.size()) {
    const std::string_view key = jsonStringAt(record, at);
    if (key.empty() || at + key.size() + 1 >= record.size() || record[at + key.size()] != ':') break;
    at += key.size() + 1;
    if (key == "\"TXXX\"") return record[at] == '[' ? at + 1 : record.size();
    const std::string_view value = jsonStringAt(record, at);
    at += value.size();
    if (value.empty() || at >= record.size() || record[at] != ',') break;
    ++at;
  }
  return record.size();
}

// The string at `at` of the array, moving `at` to the next one (past its
// comma; to the end when none follows).
std::string_view nextString(std::string_view record, std::size_t& at) {
  const std::string_view written = jsonStringAt(record, at);
  at = written.empty() || at + written.size() >= record.size() || record[at + written.size()] != ','
           ? record.size()
           : at + written.size() + 1;
  return written;
}

}  // namespace

void encodeUserTexts(const std::vector<UserTextLine>& lines, std::string_view record, std::string& json) {
  std::size_t at = recordTextsAt(record);
  json += '{';
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) json += ',';
    json += '"';
    json += std::to_string(lines[k].slot);
    json += "\":";
    const std::string_view written = nextString(record, at);
    if (!written.empty() && writtenAlike(written)) {
      json += written;
    } else {
      appendJsonText(lines[k].text, json);
    }
  }
  json += '}';
}

namespace {

// Calls `each` with each of the `count` strings of the record's "TXXX"
// array, in order; false when the array does not hold exactly `count`
// strings written alike, or `each` gives up.
template <typename Each>
bool forEachRecordText(std::string_view record, std::size_t count, Each each) {
  std::size_t at = recordTextsAt(record);
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view written = jsonStringAt(record, at);
    if (written.empty() || !writtenAlike(written)) return false;
    at += written.size();
    if (at >= record.size() || record[at] != (k + 1 < count ? ',' : ']')) return false;
    ++at;
    if (!each(k, written)) return false;
  }
  return true;
}

}  // namespace

void encodeUserTexts(const std::vector<UserTextLine>& lines, std::string& json) {
  // No record to copy from: every text is encoded.
  encodeUserTexts(lines, std::string_view{}, json);
}

bool recordWritesTextsAlike(const std::vector<UserTextLine>& lines, std::string_view record) {
  return forEachRecordText(record, lines.size(), [](std::size_t, std::string_view) { return true; });
}

bool decodeRecordTexts(std::string_view record, std::vector<UserTextLine>& lines) {
  return forEachRecordText(record, lines.size(), [&](std::size_t k, std::string_view written) {
    std::size_t from = 0;
    lines[k].text.clear();
    return readString(written, from, lines[k].text);
  });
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

}  // namespace id3sift::index
