/*
 * Pins down the exact bytes of the tag report, heading and closing empty line included. Most tests
 * hand raw file bytes to reportOf and compare the text that comes back, so they cover the scan's
 * choices as well as the printing. Two tests fill in a ScanState by hand and print it through
 * reportOfState, which leaves the scan out and isolates the rules for fallback words, cut endings
 * and line order. The final test runs scan results through both printReport and the
 * collected-lines route and requires identical output.
 */
#include "report/tag_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scan/sample_inputs.h"
#include "scan/test_bytes.h"

namespace id3sift::report {

using io::StringOutput;
using scanner::ScanState;
using scanner::kWindowSize;
using scanner::makeSampleInput;
using scanner::resetScanState;
using scanner::scanBytes;

namespace {

using testing::bytes;
using testing::reportOf;

// Skips the scan: whatever the test put into `state` is what gets printed, including values too
// short or oddly shaped to be easy to produce from file bytes.
std::string reportOfState(const ScanState& state, std::string_view path = "f.mp3") {
  StringOutput out;
  printReport(path, state, out);
  return out.text();
}

// A window full of NULs differs from an empty file: here even the placeholders are absent. The
// first newline ends the heading and the second is the closing empty line.
TEST(PrintReport, NoContentByteGivesHeadingAndEmptyLine) {
  EXPECT_EQ(reportOf(std::string(kWindowSize, '\0')), "ID3v2 (2.4) tag info for f.mp3\n\n");
}

TEST(PrintReport, AnEmptyFileShowsEveryPlaceholder) {
  // kNoFrameReportLines already includes the closing empty line, so nothing is added after it
  // here.
  EXPECT_EQ(reportOf(""),
            "ID3v2 (2.4) tag info for f.mp3\n" + std::string(testing::kNoFrameReportLines));
}

TEST(PrintReport, ATypicalTag) {
  // An ID3v2.4 tag as ffmpeg writes it, then padding and an audio frame
  // whose encoder header holds "Lavc58.54".
  std::string file = bytes(testing::kTypicalTag);
  // This run of 200 NULs is what appears as 100 in the second user text below, because stripNuls
  // keeps half of a run.
  file += std::string(200, '\0');
  // The four NULs before 'Info' shrink to two. The three before 0F are an odd run, so one NUL
  // stays and 0F is kept after it. The report stops at 'Lavc', without the "58.54".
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

// The frames stand in the file as title, artist, album, yet the lines come out in the fixed order
// of kLabels. TDRC has no placeholder, so its line is missing while TYER shows noDate.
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

TEST(PrintReport, WhatFramesFromTagWritersShow) {
  // Frames as mid3v2, eyeD3 and id3v2 write them, each after the tag header
  // and followed by padding and an audio frame; the report lines between
  // the heading and the empty line.
  const std::string head = bytes("'ID3' 04 00 00 00 00 01 00");
  const std::string tail = std::string(100, '\0') + bytes("FF FB 90 64");
  // `lines` excludes the heading and the closing empty line, which the loop adds; `what` names the
  // case when a comparison fails.
  struct Case {
    const char* what;
    std::string frames;
    std::string lines;
  };
  // Two results worth tracing: the size bytes 52 61 are the letters "Ra", hence "Raimage/jpeg";
  // and a TSSE value ending at the five-byte mark "LAME3" loses its last four bytes, which leaves
  // "L".
  const Case cases[] = {
      {"an unknown frame is glued on",
       bytes("'TPE1' 00 00 00 08 00 00 03 'Bj' C3 B6 'rk' 00"
             "'TRCK' 00 00 00 06 00 00 03 '1/10' 00 'TALB' 00 00 00 05 00 00 03 'Post'"),
       "(Date)   TYER = noDate\n(Album)  TALB = Post\n(Title)  TIT2 = noTitle\n" +
           bytes("'(Artist) TPE1 = Bj' C3 B6 'rkTRCK1/10' 0A") +
           "(TSSE)   TSSE = noTSSE\n(APIC)   APIC = noAPIC\n"},
      {"leading digits go, but the last shows when a byte it cannot take ends the text",
       bytes("'TALB' 00 00 00 05 00 00 03 '1989'"),
       "(Date)   TYER = noDate\n(Album)  TALB = 9\n(Title)  TIT2 = noTitle\n"
       "(Artist) TPE1 = noArtist\n(TSSE)   TSSE = noTSSE\n(APIC)   APIC = noAPIC\n"},
      {"leading digits up to the next frame ID leave the placeholder",
       bytes("'TALB' 00 00 00 05 00 00 03 '1989' 'TDRC' 00 00 00 05 00 00 03 '2014'"),
       "(Date)   TDRC = 2014\n(Date)   TYER = noDate\n(Album)  TALB = noAlbum\n"
       "(Title)  TIT2 = noTitle\n(Artist) TPE1 = noArtist\n(TSSE)   TSSE = noTSSE\n"
       "(APIC)   APIC = noAPIC\n"},
      {"size bytes that are letters are kept",
       bytes("'APIC' 00 00 52 61 00 00 03 'image/jpeg' 00 03 00 FF D8 FF E0"),
       "(Date)   TYER = noDate\n(Album)  TALB = noAlbum\n(Title)  TIT2 = noTitle\n"
       "(Artist) TPE1 = noArtist\n(TSSE)   TSSE = noTSSE\n(APIC)   APIC = Raimage/jpeg\n"},
      {"UTF-16 with a byte-order mark: the placeholder and ????, and no year line",
       bytes("'TALB' 00 00 00 0D 00 00 01 FF FE 'A' 00 'l' 00 'b' 00 'u' 00 'm' 00"
             "'TYER' 00 00 00 0B 00 00 01 FF FE '1' 00 '9' 00 '9' 00 '9' 00"),
       "(Album)  TALB = noAlbum????\n(Title)  TIT2 = noTitle\n(Artist) TPE1 = noArtist\n"
       "(TSSE)   TSSE = noTSSE\n(APIC)   APIC = noAPIC\n"},
      {"a Latin-1 letter ends the text",
       bytes("'TALB' 00 00 00 0A 00 00 00 'Caf' E9 ' Noir'"),
       "(Date)   TYER = noDate\n(Album)  TALB = Caf\n(Title)  TIT2 = noTitle\n"
       "(Artist) TPE1 = noArtist\n(TSSE)   TSSE = noTSSE\n(APIC)   APIC = noAPIC\n"},
      {"a text that runs into a stop mark loses four bytes too",
       bytes("'TSSE' 00 00 00 0A 00 00 00 'LAME3.100'"),
       "(Date)   TYER = noDate\n(Album)  TALB = noAlbum\n(Title)  TIT2 = noTitle\n"
       "(Artist) TPE1 = noArtist\n(TSSE)   TSSE = L\n(APIC)   APIC = noAPIC\n"},
      {"no tag at all: every placeholder", "",
       std::string(testing::kNoFrameReportLines.substr(
           0, testing::kNoFrameReportLines.size() - 1))},
  };
  // An entry with empty `frames` also goes without the tag header, so its input is just the
  // padding and the audio bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(reportOf((c.frames.empty() ? "" : head + c.frames) + tail),
              "ID3v2 (2.4) tag info for f.mp3\n" + c.lines + "\n")
        << c.what;
  }
  // A TSSE frame with nothing but bytes below 0x20 after it up to the end of
  // the window has no line.
  EXPECT_EQ(reportOf(head + bytes("'TSSE' 00 00 00 05 00 00 00") + std::string(kWindowSize, '\0')),
            "ID3v2 (2.4) tag info for f.mp3\n"
            "(Date)   TYER = noDate\n(Album)  TALB = noAlbum\n(Title)  TIT2 = noTitle\n"
            "(Artist) TPE1 = noArtist\n(APIC)   APIC = noAPIC\n\n");
}

// A fresh ScanState has empty values, and an empty value prints no line, so the title is the sole
// line between heading and end.
TEST(PrintReport, ShownTextOfTextValues) {
  struct Case {
    std::string value;
    std::string shown;
  };
  // The cut is four bytes whatever they are: "abcde" leaves "a", "abcLavc" loses exactly its mark,
  // but "abcLAME3" keeps the L of a five-byte mark. Values of four bytes or fewer give the
  // fallback word.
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

// "2" and "19" are short enough to become fallback words under the text rule, so they show that
// dates bypass it. Values are assigned out of report order, and TIT2 and TSSE stay empty to show
// that their lines drop out.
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

// id3sift prints straight from the scan, id3sift-batch from the collected
// lines: the two must give the same bytes, with and without caret notation.
TEST(PrintReport, TheSameAsFromCollectedLines) {
  // These target the spots where the two routes work differently: NULs that force a copy, keyword
  // labels, a closing stop mark, and window-long texts with and without a label.
  std::vector<std::string> inputs = {
      bytes("'TXXX' 03 'Software' 00 'Lavf' 'TXXX' 'comment' 00 00 00 'x' 01 'TALB'"),
      bytes("'TXXX' 'purl' 'TXXX' 'abcdefgLAME3'"),
      "TXXX" + std::string(kWindowSize, 'd'),
      "TXXXxdescription" + std::string(kWindowSize, 'c'),
  };
  for (std::uint32_t seed = 0; seed < 300; ++seed) inputs.push_back(makeSampleInput(seed));
  auto state = std::make_unique<ScanState>();
  for (const std::string& input : inputs) {
    // One state is reused for all inputs, so it has to be reset before the next scan.
    resetScanState(*state);
    scanBytes(input, *state);
    // The direct route writes a label and its rest as two values, the collected route as one
    // joined value; caret notation must not make that split visible.
    for (const bool showControls : {false, true}) {
      StringOutput direct(showControls), collected(showControls);
      printReport("f.mp3", *state, direct);
      printReportLines("f.mp3", collectReportLines(*state), collected);
      // Inputs can be as long as the window, so a failure shows at most the first 200 bytes.
      ASSERT_EQ(direct.text(), collected.text()) << input.substr(0, 200);
    }
  }
}

}  // namespace
}  // namespace id3sift::report
