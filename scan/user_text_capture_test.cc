/*
 * Checks which raw bytes each TXXX slot covers after a whole scan, reading the slots back with
 * userTextSlot and comparing them byte for byte, header and NULs included. Slots are numbered from
 * 1 in order of occurrence, and an expected string ends with the ID, the stop mark or the 0xFF
 * bytes that came last.
 */
#include "scan/user_text_capture.h"

#include <gtest/gtest.h>

#include "scan/test_bytes.h"

namespace id3sift::scanner {
namespace {

using testing::bytes;
using testing::scanned;

TEST(CaptureUserText, TheSlotHoldsTheRawFrameUpToTheClosingId) {
  const std::string frame =
      bytes("'TXXX' 00 00 00 17 00 00 00 'Software' 00 'Lavf58.29.100' 'TSSE'");
  const ScanState state = scanned(frame);
  EXPECT_EQ(state.userTextCount, 1);
  EXPECT_EQ(
      userTextSlot(state, 1),
      bytes("54 58 58 58 00 00 00 17 00 00 00 53 6F 66 74 77 61 72 65 00 4C 61 76 66 35 38 2E "
            "32 39 2E 31 30 30 54 53 53 45"));
  // The count is already 1 when the first frame is stored, so index 0 is not written and reads as
  // empty.
  EXPECT_EQ(userTextSlot(state, 0), "");
}

TEST(CaptureUserText, SlotsByOccurrence) {
  struct Case {
    const char* name;
    std::string file;
    int count;
    std::vector<std::string> slots;  // slots 1, 2, ...
  };
  std::string openToTheEnd = bytes("'TXXX' 00 'abc'");
  // Puts the ID in the last four positions: the frame is counted, but no content byte can follow,
  // so finishUserText stores no range.
  std::string lastBytesOfTheWindow(kWindowSize - 4, '\0');
  lastBytesOfTheWindow += "TXXX";
  const Case cases[] = {
      {"two frames in a row",
       bytes("'TXXX' 00 'a' 00 'bc' 'TXXX' 00 'd' 00 'ef' 'TIT2'"),
       2,
       {bytes("'TXXX' 00 'a' 00 'bcTXXX'"), bytes("'TXXX' 00 'd' 00 'efTIT2'")}},
      {"unknown frames stay inside",
       bytes("'TXXX' 00 'a' 'PRIV' 00 'x' 'TCON' 00 'y' 'TALB'"),
       1,
       {bytes("'TXXX' 00 'a' 'PRIV' 00 'x' 'TCON' 00 'yTALB'")}},
      {"only header bytes",
       bytes("'TXXX' 00 00 00 05 01 02 'TALB'"),
       1,
       {bytes("'TXXX' 00 00 00 05 01 02 'TALB'")}},
      {"stopped by Lavc",
       bytes("'TXXX' 00 'a' 00 00 'Lavc' 'TALB'"),
       1,
       {bytes("'TXXX' 00 'a' 00 00 'Lavc'")}},
      {"stopped by LAME3", bytes("'TXXX' 00 'aLAME3.100'"), 1, {bytes("'TXXX' 00 'aLAME3'")}},
      {"an ID inside another frame's text", bytes("'TALB' 00 'xTXXXy' 'TIT2'"), 1, {"TXXXyTIT2"}},
      {"counted but empty at the window's end", lastBytesOfTheWindow, 1, {""}},
      {"back to back IDs",
       "TXXXTXXX",
       2,
       {"TXXXTXXX", std::string(kWindowSize - 8, '\xFF').insert(0, "TXXX")}},
  };
  for (const Case& c : cases) {
    const ScanState state = scanned(c.file);
    EXPECT_EQ(state.userTextCount, c.count) << c.name;
    for (std::size_t k = 0; k < c.slots.size(); ++k) {
      EXPECT_EQ(userTextSlot(state, static_cast<int>(k + 1)), c.slots[k])
          << c.name << ", slot " << k + 1;
    }
  }

  // Open at the end of a short file: the slot runs through the 0xFF bytes.
  const ScanState open = scanned(openToTheEnd);
  // The frame starts at position 0 and 0xFF counts as content, hence a slot as long as the window.
  EXPECT_EQ(userTextSlot(open, 1).size(), kWindowSize);
  EXPECT_EQ(userTextSlot(open, 1).substr(0, 8), openToTheEnd);
}

TEST(CaptureUserText, FramesAfterTheNinthAreStoredNowhere) {
  std::string file;
  // The modulo keeps each number to one byte: frames 10 and 11 carry 0 and 1.
  for (int k = 1; k <= 11; ++k) file += "TXXX" + std::to_string(k % 10);
  file += "TALB";
  const ScanState state = scanned(file);
  // Eleven frames, yet the count stops at 10, a value for which captureUserText writes no slot.
  EXPECT_EQ(state.userTextCount, 10);
  for (int k = 1; k <= 9; ++k) {
    EXPECT_EQ(userTextSlot(state, k), "TXXX" + std::to_string(k) + "TXXX") << "slot " << k;
  }
  // Fails if a frame after the ninth ever wraps round to index 0.
  EXPECT_EQ(userTextSlot(state, 0), "");
}

}  // namespace
}  // namespace id3sift::scanner
