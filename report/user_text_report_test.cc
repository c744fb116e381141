/*
 * Tests the user-text report in three stages: removal of NULs, keyword labels and the printed
 * lines. The first two call their functions directly on short byte strings. The line tests go
 * through userTextLinesOf, which scans a small file into a ScanState and prints that to a string,
 * so their expected text also depends on where the scan opens, fills and closes slots.
 */
#include "report/user_text_report.h"

#include <gtest/gtest.h>

#include "scan/test_bytes.h"

namespace id3sift::report {

using io::StringOutput;
using scanner::ScanState;
using scanner::kWindowSize;
using scanner::scanBytes;

namespace {

using testing::bytes;

// The user-text lines of the report of `file`.
std::string userTextLinesOf(std::string_view file) {
  ScanState state;
  scanBytes(file, state);
  StringOutput out;
  printUserTexts(state, out);
  return out.text();
}

TEST(StripNuls, EachRunKeepsHalfItsNulsRoundedDown) {
  const std::pair<std::string, std::string> cases[] = {
      {bytes("41 00 00 00 42"), bytes("41 00 42")},
      {bytes("53 00 6F 00"), bytes("53 6F")},
      {bytes("53 00 00 00 76 00"), bytes("53 00 76")},
      {"", ""},
      {bytes("00"), ""},
      {bytes("00 00"), bytes("00")},
      {bytes("00 00 00 00"), bytes("00 00")},
      {bytes("00 00 00 00 00 41"), bytes("00 00 41")},
      {bytes("41 01 0A FF"), bytes("41 01 0A FF")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(stripNuls(in), out);
}

TEST(StripNuls, AgreesWithTheSkipOneSearchByteByByte) {
  // The rule as stated: find a NUL, drop it, keep the byte after it
  // unexamined, search on after that byte.
  auto literal = [](std::string text) {
    // ++at steps over the byte that moved into the gap. When the dropped NUL was the last byte,
    // the next start lies past the end and find gives npos.
    for (std::size_t at = 0; (at = text.find('\0', at)) != std::string::npos; ++at)
      text.erase(at, 1);
    return text;
  };
  // The fixed seed gives the same 2000 texts on every run.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // The top eight bits of the seed give a length of 0..255.
    const std::size_t length = (seed = seed * 1103515245 + 12345) >> 24;
    for (std::size_t k = 0; k < length; ++k) {
      seed = seed * 1103515245 + 12345;
      // About two bytes in three become NULs, so runs of several are common.
      text.push_back((seed >> 16) % 3 == 0 ? 'a' : '\0');
    }
    EXPECT_EQ(stripNuls(text), literal(text)) << "round " << round;
  }
}

// "Software" is looked for first, so in "a description b Software c" it cuts the word description
// away before that keyword's turn. In "a description b comment c" both rules apply, and the second
// drops the label the first one wrote.
TEST(ApplyKeywordLabels, FirstOccurrenceInOrderEachOnTheLastResult) {
  const std::pair<std::string, std::string> cases[] = {
      {"TXXXSoftwareTool 2.1TXXX", "Software = Tool 2.1TXXX"},
      {"xdescriptionabc", "Description = abc"},
      {"a description b comment c", "Comment =  c"},
      {"a description b Software c", "Software =  c"},
      {"SoftwareSoftware", "Software = Software"},
      {"abcpurl", "Purl = "},
      {"software Comment purlx", "Purl = x"},
      {"no keyword", "no keyword"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(applyKeywordLabels(in), out) << in;
}

TEST(PrintUserTexts, LinesFromSlots) {
  struct Case {
    const char* name;
    std::string file;
    std::string lines;
  };
  // Filling the window with NULs keeps FF bytes out of the slot, which then ends at the l of purl,
  // the last content byte. The text becomes "Purl = ", and the cut of four bytes leaves "Pur".
  std::string padded = bytes("'TXXX' 03 'abcpurl'");
  padded.resize(kWindowSize, '\0');
  // An empty frame's slot is just its own ID and the one that closed it, eight bytes, so it gives
  // no line.
  const Case cases[] = {
      {"no TXXX", bytes("'TALB' 00 'x'"), ""},
      {"an empty frame before another ID", bytes("'TXXX' 'TALB' 00 'x'"), ""},
      {"an empty last frame", bytes("'TXXX' 'TXXX' 'TALB'"), ""},
      {"keyword after stripping",
       bytes("'TXXX' 00 00 00 1A 00 00 00 'Software' 00 'Tool 2.1' 'TXXX' 'TALB'"),
       "(TXXX)1/2TXXX = Software = Tool 2.1\n"},
      {"no keyword keeps the header bytes",
       bytes("'TXXX' 00 00 00 1A 00 00 03 'Tool 2.1' 'TALB' 'TXXX' 'TIT2'"),
       bytes("'(TXXX)1/2TXXX = TXXX' 00 1A 00 03 'Tool 2.1' 0A")},
      {"labels come before the cut", padded, "(TXXX)1/1TXXX = Pur\n"},
      {"a last slot ending in Lavc is printed whole", "TXXXLavc", "(TXXX)1/1TXXX = TXXXLavc\n"},
      {"a last slot ending in LAME3 is printed whole", bytes("'TXXX' 00 00 'descriptionLAME3'"),
       "(TXXX)1/1TXXX = Description = LAME3\n"},
      {"a slot closed by an ID loses it", bytes("'TXXX' 00 'abc' 'TALB' 'Lavc'"),
       "(TXXX)1/1TXXX = TXXXabc\n"},
      {"two NULs show as one", bytes("'TXXX' 'a' 00 00 'b' 00 'c' 'TIT2'"),
       bytes("'(TXXX)1/1TXXX = TXXXa' 00 'bc' 0A")},
  };
  for (const Case& c : cases) EXPECT_EQ(userTextLinesOf(c.file), c.lines) << c.name;
}

TEST(PrintUserTexts, ALastSlotOpenToTheEndOfAShortFile) {
  // The FF bytes read past the end of the file are content bytes, so they join the open slot until
  // the window ends.
  const std::string lines = userTextLinesOf(bytes("'TXXX' 00 'abc'"));
  // Every FF byte to the end of the window but the last four.
  const std::string expected =
      "(TXXX)1/1TXXX = TXXXabc" + std::string(kWindowSize - 8 - 4, '\xFF') + "\n";
  EXPECT_EQ(lines, expected);
}

TEST(PrintUserTexts, AtMostNineLinesAndNoLastSlotAtTen) {
  std::string ten;
  // Each slot is closed by the next ID, as in "TXXX 1TXXX": ten bytes, enough for a line, and the
  // cut leaves "TXXX 1".
  for (int k = 1; k <= 10; ++k) ten += "TXXX " + std::to_string(k);
  ten += "Lavc";
  std::string expected;
  for (int k = 1; k <= 9; ++k)
    expected += "(TXXX)" + std::to_string(k) + "/10TXXX = TXXX " + std::to_string(k) + "\n";
  EXPECT_EQ(userTextLinesOf(ten), expected);

  // With nine, slot 9 is the last and keeps its stop mark.
  std::string nine;
  for (int k = 1; k <= 9; ++k) nine += "TXXX " + std::to_string(k);
  nine += "Lavc";
  const std::string lines = userTextLinesOf(nine);
  EXPECT_NE(lines.find("(TXXX)8/9TXXX = TXXX 8\n"), std::string::npos);
  EXPECT_TRUE(lines.ends_with("(TXXX)9/9TXXX = TXXX 9Lavc\n")) << lines;
}

}  // namespace
}  // namespace id3sift::report
