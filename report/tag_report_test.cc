#include "report/tag_report.h"

#include <gtest/gtest.h>

#include "scan/test_bytes.h"

namespace id3sift {
namespace {

using testing::bytes;
using testing::reportOf;

std::string reportOfState(const ScanState& state, std::string_view path = "f.mp3") {
  StringOutput out;
  printReport(path, state, out);
  return out.text();
}

TEST(PrintReport, NoContentByteGivesHeadingAndEmptyLine) {
  EXPECT_EQ(reportOf(std::string(kWindowSize, '\0')), "ID3v2 (2.4) tag info for f.mp3\n\n");
}

TEST(PrintReport, AnEmptyFileShowsEveryPlaceholder) {
  EXPECT_EQ(reportOf(""),
            "ID3v2 (2.4) tag info for f.mp3\n" + std::string(testing::kNoFrameReportLines));
}

TEST(PrintReport, ATypicalTag) {
  // An ID3v2.4 tag as ffmpeg writes it, then padding and an audio frame
  // whose encoder header holds "Lavc58.54".
  std::string file = bytes(testing::kTypicalTag);
  file += std::string(200, '\0');
  file += bytes("FF FB 90 64 00 00 00 00 'Info' 00 00 00 0F 'Lavc58.54'");
  EXPECT_EQ(reportOf(file, "song.mp3"),
            std::string("ID3v2 (2.4) tag info for song.mp3\n") +
                "(Date)   TDRC = 2019\n"
                "(Date)   TYER = noDate\n"
                "(Album)  TALB = Best Of\n"
                "(Title)  TIT2 = My Song\n"
                "(Artist) TPE1 = The Band\n"
                "(TSSE)   TSSE = Lavf58.29.100\n"
                "(APIC)   APIC = noAPIC\n"
                "(TXXX)1/2TXXX = Software = Lavf58.29.100\n"
                // The last slot ends with the stop mark, so it is printed whole; its
                // NUL runs are halved and the lone NUL after the keyword goes.
                + "(TXXX)2/2TXXX = Comment = hello world" + std::string(100, '\0') +
                bytes("FF FB 90 64 00 00 'Info' 00 0F 'Lavc' 0A") + "\n");
}

TEST(PrintReport, ADamagedTagStillGivesItsFrames) {
  // No tag header, a frame size far past the end of the file, a garbage
  // flag byte and a file cut short inside the last frame.
  const std::string file = bytes(
      "00 00 00 'junk'"
      "'TIT2' 0F 0F 0F 0F 00 00 03 'My Song'"
      "'TPE1' 00 00 00 00 1F 1F 03 'The Band'"
      "'TALB' 00 00 00 08 00 00 03 'Best'");
  EXPECT_EQ(reportOf(file),
            "ID3v2 (2.4) tag info for f.mp3\n"
            "(Date)   TYER = noDate\n"
            "(Album)  TALB = Best\n"
            "(Title)  TIT2 = My Song\n"
            "(Artist) TPE1 = The Band\n"
            "(TSSE)   TSSE = noTSSE\n"
            "(APIC)   APIC = noAPIC\n"
            "\n");
}

TEST(PrintReport, ShownTextOfTextValues) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"TIT2", "noTitle"},        {"????", "noTitle"},  {"a", "noTitle"},   {"abcde", "a"},
      {"My SongTPE1", "My Song"}, {"abcLAME3", "abcL"}, {"abcLavc", "abc"},
  };
  for (const Case& c : cases) {
    ScanState state;
    state.valueTIT2 = c.value;
    EXPECT_EQ(reportOfState(state),
              "ID3v2 (2.4) tag info for f.mp3\n(Title)  TIT2 = " + c.shown + "\n\n")
        << c.value;
  }
}

TEST(PrintReport, DatesArePrintedWholeAndLinesKeepTheirOrder) {
  ScanState state;
  state.valueAPIC = "image/png????";
  state.valueTALB = "xTALB";
  state.valueTYER = "19";
  state.valueTDRC.assign(1, '2');
  state.valueTPE1 = "ArtistTIT2";
  EXPECT_EQ(reportOfState(state, bytes("'my dir/' C3 A9 '.mp3'")),
            bytes("'ID3v2 (2.4) tag info for my dir/' C3 A9 '.mp3' 0A") +
                "(Date)   TDRC = 2\n"
                "(Date)   TYER = 19\n"
                "(Album)  TALB = x\n"
                "(Artist) TPE1 = Artist\n"
                "(APIC)   APIC = image/png\n"
                "\n");
}

}  // namespace
}  // namespace id3sift
