/*
 * Checks the compile-time class table in two ways: against hand-written values at the class
 * borders, and for all 256 bytes against literalClassify, which works the class out anew from an
 * octal table at run time. The remaining tests cover the entries of Octal and the small byte
 * predicates.
 */
#include "scan/classify.h"

#include <gtest/gtest.h>

#include "scan/literal_scan.h"

namespace id3sift::scanner {
namespace {

TEST(ClassifyByte, BoundariesOfTheThreeClasses) {
  struct Case {
    std::uint8_t byte;
    ByteClass expected;
  };
  // The values stand on both sides of each change of class: 00/01, 07/08, 0D/0E and 1F/20.
  const Case cases[] = {
      {0x00, ByteClass::Blank},   {0x01, ByteClass::Control}, {0x03, ByteClass::Control},
      {0x07, ByteClass::Control}, {0x08, ByteClass::Blank},   {0x09, ByteClass::Blank},
      {0x0A, ByteClass::Blank},   {0x0D, ByteClass::Blank},   {0x0E, ByteClass::Control},
      {0x1F, ByteClass::Control}, {0x20, ByteClass::Content}, {0x30, ByteClass::Content},
      {0x39, ByteClass::Content}, {0x7F, ByteClass::Content}, {0x80, ByteClass::Content},
      {0xC3, ByteClass::Content}, {0xFF, ByteClass::Content},
  };
  for (const Case& c : cases) {
    // The cast to int prints the byte as a number and not as a character.
    EXPECT_EQ(classifyByte(c.byte), c.expected) << "byte " << int(c.byte);
  }
}

TEST(ClassifyByte, AgreesWithTheOctalTableTestForEveryByte) {
  // The scan of an empty file is run just for the octal table it leaves in the state.
  const literal::LiteralState reference = [] {
    literal::LiteralState s;
    literal::literalScan("", s);
    return s;
  }();
  int counts[3] = {};
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    const auto expected = literal::literalClassify(b, reference.octalTable.get());
    // Comparing the two enums as numbers needs their enumerators to stand in the same order.
    EXPECT_EQ(static_cast<int>(classifyByte(b)), static_cast<int>(expected)) << "byte " << v;
    ++counts[static_cast<int>(classifyByte(b))];
  }
  // 224 is 0x20..0xFF; 7 is 0x00 and the six bytes 0x08..0x0D; 25 is the 7 bytes 0x01..0x07 and
  // the 18 bytes 0x0E..0x1F.
  EXPECT_EQ(counts[static_cast<int>(ByteClass::Content)], 224);
  EXPECT_EQ(counts[static_cast<int>(ByteClass::Blank)], 7);
  EXPECT_EQ(counts[static_cast<int>(ByteClass::Control)], 25);
}

TEST(Octal, EntriesAreOctalNumeralsReadAsDecimal) {
  const OctalTable table = Octal();
  const std::pair<int, int> entries[] = {{0, 0},    {7, 7},     {8, 10},    {31, 37},  {63, 77},
                                         {64, 100}, {127, 177}, {192, 300}, {255, 377}};
  for (auto [index, value] : entries) EXPECT_EQ(table[index], value) << "entry " << index;
}

TEST(ByteTests, DigitsPrintablesAndLetters) {
  EXPECT_TRUE(isAsciiDigit('0'));
  EXPECT_TRUE(isAsciiDigit('9'));
  // '/' is 0x2F, so the difference to 0x30 is -1, which becomes a huge unsigned number and fails
  // the test.
  EXPECT_FALSE(isAsciiDigit('/'));
  EXPECT_FALSE(isAsciiDigit(':'));
  EXPECT_FALSE(isAsciiDigit(0xB0));
  EXPECT_TRUE(isPrintableAscii(0x20));
  EXPECT_TRUE(isPrintableAscii(0x7E));
  EXPECT_FALSE(isPrintableAscii(0x7F));
  EXPECT_FALSE(isPrintableAscii(0x1F));
  int letters = 0;
  for (int v = 0; v < 256; ++v) letters += isLetter(static_cast<std::uint8_t>(v));
  EXPECT_EQ(letters, 52);
  EXPECT_FALSE(isLetter(0xC9));
}

}  // namespace
}  // namespace id3sift::scanner
