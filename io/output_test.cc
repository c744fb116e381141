/*
 * Runs the buffer against a string and against a destination that refuses: values arrive unchanged
 * or in caret notation, and a failure sticks.
 */
#include "io/output.h"

#include <gtest/gtest.h>

#include "scan/test_bytes.h"

namespace id3sift::io {
namespace {

using testing::bytes;

TEST(Output, ValuesPassRawUnlessControlsAreShown) {
  const std::string value = bytes("'a' 1B '[2J' 07 09 00 0A 0D 7F C3 A9 FF 01 1F 08 'z'");
  StringOutput raw;
  raw.writeValue(value);
  EXPECT_EQ(raw.text(), value);

  StringOutput terminal(true);
  terminal.write("label\t");
  terminal.writeValue(value);
  terminal.endLine();
  // TAB, NUL, C3 A9 and FF stay raw. The value's 0A becomes ^J, but the one from endLine() goes
  // out as it is.
  EXPECT_EQ(terminal.text(), bytes("'label' 09 'a^[[2J^G' 09 00 '^J^M^?' C3 A9 FF '^A^_^Hz' 0A"));
}

TEST(Output, NumbersAreDecimalWithoutPadding) {
  StringOutput out;
  // 0 must still give a digit, and the last number fills all ten places.
  for (unsigned n : {0u, 7u, 10u, 4294967295u}) {
    out.writeNumber(n);
    out.write(",");
  }
  EXPECT_EQ(out.text(), "0,7,10,4294967295,");
}

class RefusingOutput final : public Output {
 public:
  int deliveries = 0;

 protected:
  bool deliver(std::string_view) override {
    ++deliveries;
    return false;
  }
};

TEST(Output, AFailedDeliveryIsKeptAndNotRetried) {
  RefusingOutput out;
  EXPECT_TRUE(out.flush());  // nothing to deliver yet
  out.write("x");
  EXPECT_FALSE(out.flush());
  out.write("y");
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.failed());
  // The second failing flush() did not reach deliver(), as the failure was already recorded.
  EXPECT_EQ(out.deliveries, 1);
}

}  // namespace
}  // namespace id3sift::io
