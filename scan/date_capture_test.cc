/*
 * Tests date capture through whole scans of small files, since the result depends on which bytes
 * the scan passes on as content and on when a frame opens or closes. One test follows the digits
 * kept for TDRC; the other follows TYER together with its placeholder and its notSeenTYER flag.
 */
#include "scan/date_capture.h"

#include <gtest/gtest.h>

#include "scan/test_bytes.h"

namespace id3sift::scanner {
namespace {

using testing::bytes;
using testing::scanned;

TEST(CaptureDate, LeadingDigitsOfTheFrame) {
  struct Case {
    const char* name;
    std::string file;
    std::string expectedTDRC;
  };
  // Header bytes get no special treatment: 0x05 is a control byte and is skipped, 0x20 is content
  // but no digit and closes the frame, and 0x34 is the digit 4 and lands in the value. The FF of a
  // byte order mark closes the frame as well.
  const Case cases[] = {
      {"header bytes are blank or control", bytes("'TDRC' 00 00 00 05 00 00 00 '2019' 'TIT2'"),
       "2019"},
      {"a space size byte closes at once", bytes("'TDRC' 00 00 00 20 00 00 00 '2019' 'TIT2'"), ""},
      {"a digit size byte is taken", bytes("'TDRC' 00 00 00 34 00 00 00 '2019' 'TIT2'"), "42019"},
      {"digits split by a control byte", bytes("'TDRC' 00 32 30 01 31 39 'TIT2'"), "2019"},
      {"UTF-16 big-endian digits", bytes("'TDRC' 00 00 00 09 00 00 02 00 32 00 30 00 31 00 39"),
       "2019"},
      {"UTF-16 with BOM", bytes("'TDRC' 00 00 00 0B 00 00 01 FF FE 32 00 30 00"), ""},
      {"a full date", bytes("'TDRC' 00 00 00 0B 00 00 03 '2019-05-01'"), "2019"},
      {"date and time", bytes("'TDRC' 00 00 00 09 00 00 03 '2019 05'"), "2019"},
      {"a later frame replaces", bytes("'TDRC' 00 '2019' 'TDRC' 00 '2020'"), "2020"},
      {"a later frame without digits empties",
       bytes("'TDRC' 00 '2019' 'TDRC' 00 00 00 20 00 00 00 '2020'"), ""},
      {"digits after the frame closed", bytes("'TDRC' 00 '2019' 'TIT2' 00 'abc 123'"), "2019"},
      {"open at the end of the file", bytes("'TDRC' 00 00 00 05 00 00 00 '2019'"), "2019"},
      {"no TDRC frame", bytes("'TIT2' 00 '2019'"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanned(c.file).valueTDRC, c.expectedTDRC) << c.name;
  }
}

TEST(CaptureDate, YearFrameAndItsPlaceholder) {
  const ScanState both =
      scanned(bytes("'TYER' 00 00 00 05 00 00 00 '1999' 'TDRC' 00 '2019' 'TIT2'"));
  EXPECT_EQ(both.valueTYER, "1999");
  EXPECT_EQ(both.valueTDRC, "2019");
  EXPECT_FALSE(both.notSeenTYER);

  EXPECT_EQ(scanned("").valueTYER, "noDate");
  EXPECT_EQ(scanned(bytes("'TIT2' 00 'x'")).valueTYER, "noDate");

  // The space closes the frame before any digit, yet it counts as a handled content byte, so no
  // placeholder appears.
  const ScanState closedAtOnce = scanned(bytes("'TYER' 00 00 00 20 00 00 00 '1999'"));
  EXPECT_EQ(closedAtOnce.valueTYER, "");
  EXPECT_FALSE(closedAtOnce.notSeenTYER);

  // The NULs up to the end of the window are not passed to the capture, so the frame is still open
  // and unseen when the scan ends.
  std::string onlyBlanks = "TYER";
  onlyBlanks.resize(kWindowSize, '\0');
  const ScanState open = scanned(onlyBlanks);
  EXPECT_EQ(open.valueTYER, "");
  EXPECT_TRUE(open.notSeenTYER);

  // Without a single content byte the placeholder is not stored either.
  EXPECT_EQ(scanned(std::string(kWindowSize, '\0')).valueTYER, "");
}

}  // namespace
}  // namespace id3sift::scanner
