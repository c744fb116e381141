/*
 * Checks the base64 functions in three ways: fixed pairs of bytes and text for each padding
 * length, a second encoder that works bit by bit and is compared at many sizes, and malformed
 * texts that must be refused. The tests share no state.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace id3sift::base {
namespace {

TEST(Base64, EncodesAndDecodesEveryPaddingLength) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\x00\xff\xfe", 3), "AP/+"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64(c.bytes), c.text);
    // Text already in the string must survive, since decoding appends.
    std::string out = "kept";
    ASSERT_TRUE(decodeBase64(c.text, out)) << c.text;
    EXPECT_EQ(out, "kept" + c.bytes);
  }
}

// Against the encoding worked out 6 bits at a time, on every length up to
// a few words (each step of the word-wide path and every tail) and every
// byte value.
TEST(Base64, LongerInputsMatchTheEncodingBitByBit) {
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  // 167 is odd, so the first 256 values of k give 256 different bytes: 13, 180, 91 and so on.
  for (int k = 0; k < 300; ++k) bytes += static_cast<char>((k * 167 + 13) & 0xFF);
  // Sizes 0 to 40 one by one, then 77, 114 and on to 299.
  for (std::size_t size = 0; size <= bytes.size(); size += size < 40 ? 1 : 37) {
    const std::string_view part = std::string_view(bytes).substr(0, size);
    std::string expected;
    for (std::size_t bit = 0; bit < size * 8; bit += 6) {
      unsigned value = 0;
      for (std::size_t b = bit; b < bit + 6; ++b) {
        // Bits past the end count as 0, so one byte gives two digits, then "==".
        const unsigned byte = b / 8 < size ? static_cast<unsigned char>(part[b / 8]) : 0u;
        value = value << 1 | (byte >> (7 - b % 8) & 1u);
      }
      expected += kDigits[value];
    }
    while (expected.size() % 4 != 0) expected += '=';
    EXPECT_EQ(base64(part), expected) << size;
    std::string back;
    ASSERT_TRUE(decodeBase64(expected, back));
    EXPECT_EQ(back, part);
  }
}

TEST(Base64, RefusesWhatIsNotPaddedBase64) {
  for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=", "Zm=v"}) {
    std::string out;
    EXPECT_FALSE(decodeBase64(text, out)) << text;
  }
}

}  // namespace
}  // namespace id3sift::base
