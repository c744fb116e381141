/*
 * Runs whole inputs through the scanner and checks the window's limits, reads of different sizes,
 * read errors and state reuse. Generated inputs have no expected values written down: the literal
 * scanner gets the same bytes, and compareStates returns an empty string when the two agree or
 * text on the first difference, which the failure then prints.
 */
#include "scan/scan.h"

#include <gtest/gtest.h>

#include "scan/literal_scan.h"
#include "scan/sample_inputs.h"
#include "scan/test_bytes.h"

namespace id3sift::scanner {

using io::ByteSource;
using io::MemorySource;
using io::StringOutput;
using report::printReport;

namespace {

using testing::bytes;
using testing::scanned;

TEST(ScanFile, AShortFileReadsAsFFToTheEndOfTheWindow) {
  const ScanState empty = scanned("");
  EXPECT_EQ(empty.scannedLength, kWindowSize);
  EXPECT_EQ(rawText(empty), std::string(kWindowSize, '\xFF'));

  const ScanState shortFile = scanned(bytes("'TALB' 01 02"));
  EXPECT_EQ(rawText(shortFile).substr(0, 6), bytes("'TALB' 01 02"));
  EXPECT_EQ(rawText(shortFile).substr(6), std::string(kWindowSize - 6, '\xFF'));
}

TEST(ScanFile, NothingPastTheWindowIsRead) {
  std::string file(kWindowSize - 2, '\0');
  // The T and A take positions 16382 and 16383, the last two, so the L and B are never scanned.
  // The T is also the first content byte, met with no frame open, which stores the placeholder
  // expected below.
  file += "TALB";  // completes only past the window
  const ScanState state = scanned(file);
  EXPECT_EQ(state.scannedLength, kWindowSize);
  EXPECT_EQ(state.openFrame, Frame::None);
  EXPECT_EQ(state.valueTALB, "noAlbum????");
}

TEST(ScanFile, ShortReadsGiveTheSameScan) {
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    const std::string file = makeSampleInput(seed);
    const ScanState whole = scanned(file);
    // Chunks of 1 and 3 split the four-byte IDs across reads; they are still found because
    // recognition looks back into the window, not into the last read.
    for (std::size_t chunk : {1, 3, 4096}) {
      MemorySource source(file, chunk);
      ScanState pieces;
      ASSERT_EQ(scanFile(source, pieces), ScanOutcome::Complete);
      EXPECT_EQ(rawText(pieces), rawText(whole)) << "seed " << seed << ", chunk " << chunk;
      EXPECT_EQ(pieces.valueTALB, whole.valueTALB);
      EXPECT_EQ(userTextSlot(pieces, 1), userTextSlot(whole, 1));
    }
  }
}

// Gives `good` bytes, then fails every read.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string_view good, std::size_t chunk) : good_(good, chunk) {}
  std::ptrdiff_t read(std::uint8_t* into, std::size_t capacity) override {
    // The end of the good bytes, a read of 0, becomes -1 too, so the scan meets an error where it
    // would otherwise start the 0xFF padding.
    const std::ptrdiff_t got = good_.read(into, capacity);
    return got > 0 ? got : -1;
  }

 private:
  MemorySource good_;
};

TEST(ScanFile, AReadErrorIsReportedUnlessTheScanHasEnded) {
  FailingSource failsAtOnce("", 1);
  ScanState a;
  EXPECT_EQ(scanFile(failsAtOnce, a), ScanOutcome::ReadError);

  // Three reads of 4 succeed and the fourth fails, after 12 scanned bytes and with TALB open.
  FailingSource failsPartWay("TALB 1234567", 4);
  ScanState b;
  EXPECT_EQ(scanFile(failsPartWay, b), ScanOutcome::ReadError);

  // The stop mark ends the scan before the failing read is made.
  FailingSource failsAfterStop("xLavc", 5);
  ScanState c;
  EXPECT_EQ(scanFile(failsAfterStop, c), ScanOutcome::Complete);
  EXPECT_EQ(c.scannedLength, 5u);
}

// The fast scanner against the step-by-step reference, on generated inputs
// and on hand-picked ones.
TEST(ScanFile, AgreesWithTheReferenceScanner) {
  std::vector<std::string> files = {
      "",
      std::string(kWindowSize, '\0'),
      bytes("'TXXX' 00 'Software' 00 'x' 'TXXX' 'TALB' 'Lavc'"),
      bytes("'TSSE' 00 00 'LAME3.99r'"),
      bytes("'TALB' 00 C3 00 80 'TIT2' C3 C3 41 'TPE1' 2A 'A'"),
  };
  for (std::uint32_t seed = 0; seed < 400; ++seed) files.push_back(makeSampleInput(seed));
  for (const std::string& file : files) {
    ScanState fast;
    scanBytes(file, fast);
    literal::LiteralState reference;
    literal::literalScan(file, reference);
    EXPECT_EQ(literal::compareStates(fast, reference), "")
        << "input of " << file.size() << " bytes";
  }
}

TEST(ResetScanState, AReusedStateScansLikeAFreshOne) {
  // Each input is scanned into one state that held the one before, and
  // into a fresh one; the states and their reports must agree.
  ScanState reused;
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    const std::string file = makeSampleInput(seed);
    // Needed before each scan, since scanFile itself restarts only the flags, table and count;
    // values or an open frame would carry over. Old window bytes do stay, and a scan ended by a
    // stop mark can leave them beyond scannedLength.
    resetScanState(reused);
    scanBytes(file, reused);
    const ScanState fresh = scanned(file);
    literal::LiteralState reference;
    literal::literalScan(file, reference);
    EXPECT_EQ(literal::compareStates(reused, reference), "") << "seed " << seed;
    StringOutput a, b;
    printReport("f", reused, a);
    printReport("f", fresh, b);
    EXPECT_EQ(a.text(), b.text()) << "seed " << seed;
  }
}

}  // namespace
}  // namespace id3sift::scanner
