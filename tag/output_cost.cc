#include "tag/output_cost.h"

#include <algorithm>

namespace id3sift::tag {
namespace {

std::size_t escaped(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    n += b < 0x20 || b == 0x7F ? 6 : (c == '"' || c == '\\') ? 2 : 1;
  }
  return n;
}

}  // namespace

bool hasControlByte(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

std::size_t outputCost(const Value& value) {
  // Quotes around it; a text that starts "base64:" is written as base64 too.
  if (value.raw || value.text.starts_with("base64:")) return 9 + (value.text.size() + 2) / 3 * 4;
  return 2 + escaped(value.text);
}

std::size_t outputCost(const Frame& frame) {
  // The key in JSON, or as base64 in the report, whichever is longer.
  std::size_t key = escaped(frame.key) + 8;
  if (hasControlByte(frame.key)) key = std::max(key, 7 + (frame.key.size() + 2) / 3 * 4 + 8);
  std::size_t n = key + 64 + escaped(frame.mime) + outputCost(frame.description) +
                  outputCost(frame.url);
  for (const Value& value : frame.values) n += outputCost(value) + 4 + key;
  return n;
}

}  // namespace id3sift::tag
