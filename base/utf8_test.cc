/*
 * Checks UTF-8 measuring and validation on both sides of each bound, then on longer mixed texts,
 * and appends code points of every encoded length. The appended text is compared byte for byte and
 * also passed back through the validity check.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace id3sift::base {
namespace {

TEST(Utf8, SequencesAtTheirBounds) {
  const struct {
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"a", 1},
      {"\xc2\x80", 2},           // U+0080
      {"\xdf\xbf", 2},           // U+07FF
      {"\xe0\xa0\x80", 3},       // U+0800
      {"\xed\x9f\xbf", 3},       // U+D7FF, below the surrogates
      {"\xf0\x90\x80\x80", 4},   // U+10000
      {"\xf4\x8f\xbf\xbf", 4},   // U+10FFFF
      {"\xc0\x80", 0},           // overlong NUL
      {"\xc1\xbf", 0},           // overlong
      {"\xe0\x9f\xbf", 0},       // overlong
      {"\xed\xa0\x80", 0},       // a surrogate
      {"\xf0\x8f\xbf\xbf", 0},   // overlong
      {"\xf4\x90\x80\x80", 0},   // above U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"\x80", 0},               // a lone continuation
      {"\xe2\x82", 0},           // cut short
      {"\xe2\x28\xa1", 0},       // a bad continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8SequenceLength(c.bytes), c.length) << testing::PrintToString(c.bytes);
    // No string here holds more than one sequence, so it is valid just when that sequence spans
    // all its bytes. The empty string has length 0 and size 0, and counts as valid.
    EXPECT_EQ(isValidUtf8(c.bytes), c.length == c.bytes.size()) << testing::PrintToString(c.bytes);
  }
  EXPECT_TRUE(isValidUtf8("plain \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5 text"));
  // C3 calls for a continuation byte, and 't' is not one.
  EXPECT_FALSE(isValidUtf8("plain \xc3\xa9t\xc3 text"));
}

TEST(Utf8, AppendsEachLength) {
  std::string out;
  for (const char32_t c : {U'a', U'\u00e9', U'\u20ac', U'\U0001f3b5', U'\U0010ffff'}) appendUtf8(c, out);
  EXPECT_EQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\xf4\x8f\xbf\xbf");
  EXPECT_TRUE(isValidUtf8(out));
}

}  // namespace
}  // namespace id3sift::base
