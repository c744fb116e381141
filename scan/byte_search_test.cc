#include "scan/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "scan/classify.h"
#include "scan/recognize.h"

namespace id3sift::scanner {
namespace {

// The block-wise searches against a plain byte-by-byte search, from every
// start offset (so every alignment and tail length is met), on buffers where
// the bytes sought are rare, common or absent.
TEST(ByteSearch, AgreesWithAPlainSearch) {
  std::mt19937 rng(7);
  for (int density : {0, 1, 8, 64, 256}) {
    std::vector<std::uint8_t> buffer(200);
    for (auto& b : buffer) {
      // Mostly bytes that are sought by neither search, some that are.
      const char common[] = "TALEBC21RX3c";
      b = static_cast<std::uint8_t>(static_cast<int>(rng() % 256) < density
                                        ? (rng() % 2 ? common[rng() % 12] : rng() % 256)
                                        : rng() % 0x20);
    }
    for (std::size_t from = 0; from <= buffer.size(); ++from) {
      for (std::size_t to : {from, std::min(buffer.size(), from + 15),
                             std::min(buffer.size(), from + 17), buffer.size()}) {
        std::size_t content = from;
        while (content < to && classifyByte(buffer[content]) != ByteClass::Content) ++content;
        std::size_t end = from;
        while (end < to &&
               !(end >= 3 && mayEndPattern(buffer[end]) && mayBeginPattern(buffer[end - 3])))
          ++end;
        EXPECT_EQ(findContentByte(buffer.data(), from, to), content) << from << ".." << to;
        EXPECT_EQ(findPatternEnd(buffer.data(), from, to), end) << from << ".." << to;
      }
    }
  }
}

TEST(ByteSearch, FindsEachPatternEndAndOnlyThose) {
  std::vector<std::uint8_t> buffer(256);
  for (int v = 0; v < 256; ++v) {
    for (int first : {'T', 'A', 'L', 'X'}) {
      std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xFF});
      buffer[34] = static_cast<std::uint8_t>(first);
      buffer[37] = static_cast<std::uint8_t>(v);
      const bool ends =
          std::string_view("BC21RXE3c").find(static_cast<char>(v)) != std::string_view::npos &&
          first != 'X';
      EXPECT_EQ(findPatternEnd(buffer.data(), 0, buffer.size()), ends ? 37u : buffer.size()) << v;
    }
  }
  // Nothing ends before position 3, whatever the bytes.
  const std::uint8_t early[] = {'T', 'A', 'L', 'B'};
  EXPECT_EQ(findPatternEnd(early, 0, 3), 3u);
  EXPECT_EQ(findPatternEnd(early, 0, 4), 3u);
}

}  // namespace
}  // namespace id3sift::scanner
