/*
 * Checks which byte sequences open a frame or stop the scan, at two levels. The first tests lay
 * bytes directly in a window and call recognizeFrameId, so no capture rule runs and its own
 * effects on the state show alone. The later ones run whole inputs through scanned, where captured
 * text, padding and the end of the scan matter as well.
 */
#include "scan/recognize.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scan/test_bytes.h"

namespace id3sift::scanner {
namespace {

using testing::bytes;
using testing::scanned;

// Puts `text` at the start of a fresh window and runs recognition on its
// last byte.
struct Recognised {
  bool stop;
  Frame frame;
};
// `text` must be non-empty, because size() - 1 would wrap, and must fit the window. The bytes
// after it stay unset, which does not matter here: recognition looks back from the last byte and
// never ahead.
Recognised recogniseAtEnd(std::string_view text) {
  ScanState state;
  std::memcpy(state.window.data(), text.data(), text.size());
  const std::size_t last = text.size() - 1;
  const bool stop = recognizeFrameId(state, last, state.window[last]);
  return {stop, state.openFrame};
}

TEST(RecognizeFrameId, PatternsAndNearMisses) {
  struct Case {
    std::string text;
    bool stop;
    Frame frame;
  };
  // LAME3 is matched by its final 3 plus the word one place earlier, so AME3 fails for want of a
  // fifth byte. TXXXX fails because its last four bytes are XXXX, while LAPIC still ends with
  // APIC.
  const Case cases[] = {
      {"TDRC", false, Frame::TDRC},  {"TYER", false, Frame::TYER},
      {"TALB", false, Frame::TALB},  {"TIT2", false, Frame::TIT2},
      {"TPE1", false, Frame::TPE1},  {"TSSE", false, Frame::TSSE},
      {"APIC", false, Frame::APIC},  {"TXXX", false, Frame::TXXX},
      {"LAME3", true, Frame::None},  {"Lavc", true, Frame::None},
      {"xLavc", true, Frame::None},  {"LAPIC", false, Frame::APIC},
      {"LAVC", false, Frame::None},  {"lavc", false, Frame::None},
      {"LAME4", false, Frame::None}, {"LAMEE", false, Frame::None},
      {"AME3", false, Frame::None},  {"talb", false, Frame::None},
      {"TAL", false, Frame::None},   {bytes("'TA' 00 'LB'"), false, Frame::None},
      {"TXXXX", false, Frame::None}, {"TIT3", false, Frame::None},
  };
  for (const Case& c : cases) {
    const Recognised got = recogniseAtEnd(c.text);
    EXPECT_EQ(got.stop, c.stop) << c.text;
    EXPECT_EQ(got.frame, c.frame) << c.text;
  }
}

TEST(RecognizeFrameId, ResetSetsKeepOrEmptyTheOwnValue) {
  ScanState state;
  // One state goes through four IDs laid end to end, whose last bytes stand at 3, 7, 11 and 15.
  std::memcpy(state.window.data(), "TALBTSSETDRCTYER", 16);
  state.valueTALB = "kept";
  state.valueTSSE = "gone";
  state.valueTDRC = "2019";
  state.valueTYER = "noDate";
  state.pendingText.assign(3, 'x');
  recognizeFrameId(state, 3, 'B');
  EXPECT_EQ(state.valueTALB, "kept");
  EXPECT_EQ(state.pendingText, "");
  recognizeFrameId(state, 7, 'E');
  EXPECT_EQ(state.openFrame, Frame::TSSE);
  EXPECT_EQ(state.valueTSSE, "");
  recognizeFrameId(state, 11, 'C');
  EXPECT_EQ(state.valueTDRC, "");
  recognizeFrameId(state, 15, 'R');
  EXPECT_EQ(state.valueTYER, "");
  EXPECT_EQ(state.openFrame, Frame::TYER);
  EXPECT_EQ(state.valueTALB, "kept");
}

TEST(ScanRecognition, StopMarksEndTheScanAfterTheirLastByte) {
  EXPECT_EQ(scanned("LAME3TALB").scannedLength, 5u);
  EXPECT_EQ(scanned("abcLavcTALB").scannedLength, 7u);
  EXPECT_EQ(scanned("LAME4").scannedLength, kWindowSize);
  // A stop mark split by a blank or control byte is no stop mark.
  EXPECT_EQ(scanned(bytes("'La' 00 'vc'")).scannedLength, kWindowSize);
  EXPECT_EQ(scanned(bytes("'La' 01 'vc'")).scannedLength, kWindowSize);
}

TEST(ScanRecognition, UserTextCountStopsAtTen) {
  struct Case {
    int ids;
    int count;
  };
  for (const Case c :
       {Case{1, 1}, Case{2, 2}, Case{9, 9}, Case{10, 10}, Case{11, 10}, Case{30, 10}}) {
    std::string file;
    for (int k = 0; k < c.ids; ++k) file += "TXXX";
    EXPECT_EQ(scanned(file).userTextCount, c.count) << c.ids << " IDs";
  }
  // "T" then four X bytes hold one ID.
  EXPECT_EQ(scanned("TXXXX").userTextCount, 1);
}

TEST(ScanRecognition, ARepeatedFrameKeepsOrRestartsItsValue) {
  // A second TALB ID keeps the earlier text, so "????" lands on it; a second
  // TSSE ID empties its value first.
  const ScanState album = scanned(bytes("'TALB' 00 'One' 'TALB' 00 80"));
  // The letters of an ID are captured as text until its last byte completes it, so the first frame
  // holds OneTALB before the second opens.
  EXPECT_EQ(album.valueTALB, "OneTALB????");
  const ScanState encoder = scanned(bytes("'TSSE' 00 'One' 'TSSE' 00 80"));
  EXPECT_EQ(encoder.valueTSSE, "????");
}

}  // namespace
}  // namespace id3sift::scanner
