#include "report/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace id3sift::report {
namespace {

// Texts made of few letters, so needles and their near misses (first and
// last bytes right, a middle one wrong) occur often, at every alignment and
// up to the text's last byte.
std::string randomText(std::mt19937& rng, std::string_view letters, std::size_t length) {
  std::string text(length, ' ');
  for (char& c : text) c = letters[rng() % letters.size()];
  return text;
}

TEST(FindText, AgreesWithFindFromEveryStart) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::string needle = randomText(rng, "ab", 1 + rng() % kMaxNeedleLength);
    const std::string text = randomText(rng, round % 2 ? "ab" : "abc", rng() % 80);
    for (std::size_t from = 0; from <= text.size() + 1; ++from) {
      ASSERT_EQ(findText(text, needle, from), std::string_view(text).find(needle, from))
          << "needle " << needle << " text " << text << " from " << from;
    }
  }
}

TEST(FindText, EdgeCases) {
  const std::string sixteen = "0123456789abcdef";
  const std::string longText = std::string(100, 'x') + sixteen;
  EXPECT_EQ(findText(longText, sixteen), 100u);
  EXPECT_EQ(findText(longText, sixteen + "g"), std::string_view::npos);  // longer than 16
  EXPECT_EQ(findText(longText, ""), 0u);
  EXPECT_EQ(findText(longText, "", 7), 7u);
  EXPECT_EQ(findText("", "a"), std::string_view::npos);
  EXPECT_EQ(findText("ab", "abc"), std::string_view::npos);
  // A long text of the needle's first byte, and one of its first and last.
  EXPECT_EQ(findText(std::string(20000, 'd') + "description", "description"), 20000u);
  EXPECT_EQ(findText(std::string(20000, 'p') + "pxxl" + "purl", "purl"), 20004u);
  // Bytes of every value, NUL and 0xFF included.
  std::string bytes;
  for (int v = 0; v < 256; ++v) bytes.push_back(static_cast<char>(v));
  EXPECT_EQ(findText(bytes + bytes, bytes.substr(250, 6) + bytes.substr(0, 4)), 250u);
}

TEST(FindFirsts, AgreesWithAFindOfEachNeedle) {
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; ++round) {
    std::array<std::string, 4> owned;
    std::array<std::string_view, 4> needles;
    for (std::size_t k = 0; k < 4; ++k) {
      owned[k] = randomText(rng, "abc", 1 + rng() % (round % 3 ? 4 : kMaxNeedleLength));
      needles[k] = owned[k];
    }
    const std::string text = randomText(rng, "abc", rng() % 120);
    const std::array<std::size_t, 4> found = findFirsts(text, needles);
    for (std::size_t k = 0; k < 4; ++k) {
      ASSERT_EQ(found[k], std::string_view(text).find(needles[k]))
          << "needle " << needles[k] << " text " << text;
    }
  }
  // An empty needle and one too long for the block test are still found.
  const std::array<std::string_view, 4> mixed = {"", "xx", "0123456789abcdefg", "q"};
  const std::array<std::size_t, 4> expected = {0, 40, std::string_view::npos, std::string_view::npos};
  EXPECT_EQ(findFirsts(std::string(40, 'y') + "xx", mixed), expected);
}

}  // namespace
}  // namespace id3sift::report
