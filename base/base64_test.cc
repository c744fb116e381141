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
    std::string out = "kept";
    ASSERT_TRUE(decodeBase64(c.text, out)) << c.text;
    EXPECT_EQ(out, "kept" + c.bytes);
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
