#include "scan/text_capture.h"

#include <gtest/gtest.h>

#include "scan/test_bytes.h"

namespace id3sift::scanner {
namespace {

using testing::bytes;
using testing::scanned;

// Each file starts at position 0; every position after it holds 0xFF.
struct Case {
  const char* name;
  std::string file;
  // A pointer to member, so one table can check the values of different frames; the loop applies
  // it to the state scanned from the same row.
  std::string ScanState::*value;
  std::string expected;
};

TEST(CaptureTextFrame, TextsEndWithFourBytesTheReportDrops) {
  // Size byte 2A is a printable '*': it enters pendingText alone, is cleared as a non-letter, and
  // the S of Song then overwrites it in the value. Size byte 41 is the letter A, so it stays and
  // gives "ASong". Sizes below 20 hex are not content and leave no trace.
  const Case cases[] = {
      {"text up to the next ID",
       bytes("'TALB' 00 00 00 09 00 00 03 'My Album' 'TIT2' 00 00 00 06 00 00 03 'Title'"),
       &ScanState::valueTALB, "My AlbumTIT2"},
      {"text closed by 0xFF past the end",
       bytes("'TALB' 00 00 00 09 00 00 03 'My Album' 'TIT2' 00 00 00 06 00 00 03 'Title'"),
       &ScanState::valueTIT2, "Title????"},
      {"size byte 2A is a dropped non-letter",
       bytes("'TIT2' 00 00 00 2A 00 00 03 'Song' 'TPE1' 00 00 00 05 00 00 03 'Band'"),
       &ScanState::valueTIT2, "SongTPE1"},
      {"next frame's text",
       bytes("'TIT2' 00 00 00 2A 00 00 03 'Song' 'TPE1' 00 00 00 05 00 00 03 'Band'"),
       &ScanState::valueTPE1, "Band????"},
      {"size byte 41 is a letter and stays", bytes("'TIT2' 00 00 00 41 00 00 03 'Song' 'TPE1'"),
       &ScanState::valueTIT2, "ASongTPE1"},
      {"size byte 80 closes before the text", bytes("'TALB' 00 00 00 80 00 00 03 'My'"),
       &ScanState::valueTALB, "noAlbum????????"},
      {"leading non-letters dropped one by one",
       bytes("'TIT2' 00 00 00 07 00 00 03 '2 Days' 'TPE1'"), &ScanState::valueTIT2, "DaysTPE1"},
      {"only non-letters", bytes("'TIT2' 00 00 00 03 00 00 03 '42' 'TPE1'"), &ScanState::valueTIT2,
       "TPE1"},
      {"lone non-letter then end of file", bytes("'TPE1' 00 00 00 02 00 00 03 '1'"),
       &ScanState::valueTPE1, "1????"},
      {"UTF-8 pair inside", bytes("'TALB' 00 00 00 06 00 00 03 'Caf' C3 A9 'TIT2'"),
       &ScanState::valueTALB, bytes("'Caf' C3 A9 'TIT2'")},
      {"UTF-8 pair at the head is kept", bytes("'TALB' 00 00 00 06 00 00 03 C3 89 'lan' 'TIT2'"),
       &ScanState::valueTALB, bytes("C3 89 'lanTIT2'")},
      {"other UTF-8 lead byte closes", bytes("'TALB' 00 00 00 08 00 00 03 'ab' E2 82 AC 'cd'"),
       &ScanState::valueTALB, "ab????"},
      {"DEL closes", bytes("'TALB' 00 00 00 06 00 00 03 'ab' 7F 'cd'"), &ScanState::valueTALB,
       "ab????"},
      {"UTF-16 with BOM", bytes("'TALB' 00 00 00 07 00 00 01 FF FE 'M' 00 'y' 00"),
       &ScanState::valueTALB, "noAlbum????????"},
      {"UTF-16 with BOM under TSSE", bytes("'TSSE' 00 00 00 07 00 00 01 FF FE 'M' 00 'y' 00"),
       &ScanState::valueTSSE, "????"},
      {"UTF-16 big-endian without BOM", bytes("'TALB' 00 00 00 06 00 00 02 00 'M' 00 'y' 'TIT2'"),
       &ScanState::valueTALB, "MyTIT2"},
      {"picture frame", bytes("'APIC' 00 00 1F 40 00 00 00 'image/jpeg' 00 03 00 FF D8 FF E0"),
       &ScanState::valueAPIC, "image/jpeg????"},
      {"same frame twice",
       bytes("'TALB' 00 00 00 04 00 00 03 'One' 'TALB' 00 00 00 07 00 00 01 FF FE"),
       &ScanState::valueTALB, "OneTALB????"},
      {"0xC3 before a blank byte", bytes("'TALB' 00 00 00 04 00 00 03 C3 00 80"),
       &ScanState::valueTALB, bytes("C3") + "????"},
      {"stop mark inside the text", bytes("'TSSE' 00 00 00 0A 00 00 00 'LAME3.99r'"),
       &ScanState::valueTSSE, "LAME3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanned(c.file).*c.value, c.expected) << c.name;
  }
}

TEST(CaptureTextFrame, PlaceholdersUntilAFrameIsSeen) {
  // Nothing here opens TPE1, TSSE or APIC, so their values stay at the default text and their
  // flags stay set.
  const ScanState state =
      scanned(bytes("'TALB' 00 00 00 09 00 00 03 'My Album' 'TIT2' 00 00 00 06 00 00 03 'Title'"));
  EXPECT_EQ(state.valueTPE1, "noArtist????");
  EXPECT_EQ(state.valueTSSE, "noTSSE????");
  EXPECT_EQ(state.valueAPIC, "noAPIC????");
  EXPECT_TRUE(state.notSeenTPE1);
  EXPECT_FALSE(state.notSeenTALB);
  EXPECT_FALSE(state.notSeenTIT2);

  // A UTF-16 frame is seen although nothing was taken from it.
  EXPECT_FALSE(scanned(bytes("'TALB' 00 00 00 07 00 00 01 FF FE")).notSeenTALB);
}

TEST(CaptureTextFrame, AFrameOpenAtTheEndOfTheWindowHasNoClosingMark) {
  std::string album = "TALB";
  // With the window full of NULs no 0xFF is ever read, so nothing closes the frame. NULs are not
  // content either: the value is still the default stored while the ID's bytes arrived, and
  // notSeenTALB stays true.
  album.resize(kWindowSize, '\0');
  const ScanState onlyBlanks = scanned(album);
  EXPECT_EQ(onlyBlanks.valueTALB, "noAlbum????");
  EXPECT_TRUE(onlyBlanks.notSeenTALB);
  EXPECT_EQ(onlyBlanks.openFrame, Frame::TALB);

  std::string encoder = "TSSE";
  encoder.resize(kWindowSize, '\0');
  // Unlike TALB above, TSSE at the start of the window leaves its value empty, without the default
  // text.
  EXPECT_EQ(scanned(encoder).valueTSSE, "");

  std::string text = bytes("'TIT2' 00 00 00 07 00 00 03 'Long'");
  text.resize(kWindowSize, 'a');
  const ScanState full = scanned(text);
  EXPECT_EQ(full.valueTIT2.size(), kWindowSize - 11);
  EXPECT_EQ(full.openFrame, Frame::TIT2);
}

TEST(CaptureTextFrame, OnlyBlankAndControlBytesLeaveEveryValueEmpty) {
  std::string file;
  // All six byte values lie below 0x20, as does the NUL padding, so no content byte arrives to
  // trigger the default texts.
  for (int k = 0; k < 2000; ++k) file += bytes("00 01 08 0D 1F 0E");
  file.resize(kWindowSize, '\0');
  const ScanState state = scanned(file);
  EXPECT_EQ(state.valueTALB, "");
  EXPECT_EQ(state.valueAPIC, "");
  EXPECT_EQ(state.valueTYER, "");
  EXPECT_TRUE(state.notSeenTALB && state.notSeenTIT2 && state.notSeenTPE1 && state.notSeenTSSE &&
              state.notSeenAPIC && state.notSeenTYER);
}

}  // namespace
}  // namespace id3sift::scanner
