#include "base/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace id3sift::base {
namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> kValues = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (int k = 0; k < 64; ++k) values[static_cast<unsigned char>(kDigits[k])] = static_cast<signed char>(k);
  return values;
}();

// Each digit's 6 bits put in place for each of the four places of a
// group (18, 12, 6 and 0 bits up), or bit 24 for a char that is not one.
constexpr std::array<std::array<std::uint32_t, 256>, 4> kPlaced = [] {
  std::array<std::array<std::uint32_t, 256>, 4> placed{};
  for (std::size_t place = 0; place < 4; ++place) {
    for (std::size_t c = 0; c < 256; ++c) {
      const int value = kValues[c];
      placed[place][c] = value < 0 ? 1u << 24 : static_cast<std::uint32_t>(value) << (18 - 6 * place);
    }
  }
  return placed;
}();

// The two digits of each 12 bits.
constexpr std::array<std::array<char, 2>, 4096> kPairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t k = 0; k < pairs.size(); ++k) pairs[k] = {kDigits[k >> 6], kDigits[k & 63]};
  return pairs;
}();

}  // namespace

char* encodeBase64(std::string_view bytes, char* to) {
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Six bytes a step, read as one word (eight readable bytes), each 12
    // bits giving two digits from kPairs.
    for (; at + 8 <= bytes.size(); at += 6, to += 8) {
      std::uint64_t word;
      std::memcpy(&word, from + at, 8);
      word = __builtin_bswap64(word);
      std::memcpy(to, kPairs[word >> 52 & 0xFFF].data(), 2);
      std::memcpy(to + 2, kPairs[word >> 40 & 0xFFF].data(), 2);
      std::memcpy(to + 4, kPairs[word >> 28 & 0xFFF].data(), 2);
      std::memcpy(to + 6, kPairs[word >> 16 & 0xFFF].data(), 2);
    }
  }
  for (; at + 3 <= bytes.size(); at += 3, to += 4) {
    const std::uint32_t group = std::uint32_t{from[at]} << 16 | std::uint32_t{from[at + 1]} << 8 |
                                from[at + 2];
    std::memcpy(to, kPairs[group >> 12].data(), 2);
    std::memcpy(to + 2, kPairs[group & 0xFFF].data(), 2);
  }
  if (const std::size_t left = bytes.size() - at; left > 0) {
    const std::uint32_t group =
        std::uint32_t{from[at]} << 16 | (left == 2 ? std::uint32_t{from[at + 1]} << 8 : 0);
    to[0] = kDigits[group >> 18];
    to[1] = kDigits[group >> 12 & 63];
    to[2] = left == 2 ? kDigits[group >> 6 & 63] : '=';
    to[3] = '=';
    to += 4;
  }
  return to;
}

void appendBase64(std::string_view bytes, std::string& out) {
  const std::size_t begin = out.size();
  out.resize(begin + base64Size(bytes.size()));
  encodeBase64(bytes, out.data() + begin);
}

std::string base64(std::string_view bytes) {
  std::string text;
  appendBase64(bytes, text);
  return text;
}

bool decodeBase64(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t begin = out.size();
  out.resize(begin + text.size() / 4 * 3);
  auto* to = reinterpret_cast<unsigned char*>(out.data() + begin);
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  // All groups but the last, which may be padded: a bit of a char that
  // is not a digit is seen once, after them.
  std::uint32_t seen = 0;
  for (std::size_t g = 1; g < groups; ++g, from += 4, to += 3) {
    const std::uint32_t group = kPlaced[0][from[0]] | kPlaced[1][from[1]] | kPlaced[2][from[2]] |
                                kPlaced[3][from[3]];
    seen |= group;
    to[0] = static_cast<unsigned char>(group >> 16);
    to[1] = static_cast<unsigned char>(group >> 8);
    to[2] = static_cast<unsigned char>(group);
  }
  if (seen >> 24 != 0) return false;
  if (groups > 0) {
    int a = kValues[from[0]], b = kValues[from[1]], c = kValues[from[2]], d = kValues[from[3]];
    if ((a | b | c | d) < 0) {
      // Only the padding of the last group may be other than base64.
      if (a < 0 || b < 0) return false;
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

}  // namespace id3sift::base
