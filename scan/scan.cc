#include "scan/scan.h"

#include <cstring>

#include "scan/classify.h"
#include "scan/date_capture.h"
#include "scan/recognize.h"
#include "scan/text_capture.h"
#include "scan/user_text_capture.h"

namespace id3sift {
namespace {

void beginScan(ScanState& state) {
  state.octalTable = Octal();
  state.notSeenTALB = state.notSeenTIT2 = state.notSeenTPE1 = true;
  state.notSeenTSSE = state.notSeenAPIC = state.notSeenTYER = true;
  state.userTextCount = 0;
}

// Offers content byte b to the capture rules. Only the open frame's rule can
// change anything but placeholders, and a closed frame's placeholder can only
// change at the scan's first content byte: before it no frame has opened,
// and after it a not-seen frame keeps its placeholder until its own ID opens
// it (the next content byte then reaches its own rule and marks it seen).
void captureContentByte(ScanState& state, std::uint8_t b, std::size_t i, bool& placeholdersStored) {
  switch (state.openFrame) {
    case Frame::None:
      if (!placeholdersStored) {
        storeTextPlaceholders(state);
        storeDatePlaceholder(state);
        placeholdersStored = true;
      }
      break;
    case Frame::TDRC: captureDate(state, DateFrame::TDRC, b); break;
    case Frame::TYER: captureDate(state, DateFrame::TYER, b); break;
    case Frame::TALB: captureTextFrame(state, kTALB, b, i); break;
    case Frame::TIT2: captureTextFrame(state, kTIT2, b, i); break;
    case Frame::TPE1: captureTextFrame(state, kTPE1, b, i); break;
    case Frame::TSSE: captureTextFrame(state, kTSSE, b, i); break;
    case Frame::APIC: captureTextFrame(state, kAPIC, b, i); break;
    case Frame::TXXX: captureUserText(state, i); break;
  }
}

}  // namespace

ScanOutcome scanFile(ByteSource& source, ScanState& state) {
  beginScan(state);
  std::size_t filled = 0;  // window positions that hold bytes read so far
  bool placeholdersStored = false;

  for (std::size_t i = 0; i < kWindowSize; ++i) {
    if (i == filled) {
      std::ptrdiff_t got = source.read(&state.window[filled], kWindowSize - filled);
      if (got < 0) return ScanOutcome::ReadError;
      if (got == 0) {
        // End of input: the rest of the window reads as 0xFF.
        std::memset(&state.window[filled], 0xFF, kWindowSize - filled);
        filled = kWindowSize;
      } else {
        filled += static_cast<std::size_t>(got);
      }
    }
    const std::uint8_t b = state.window[i];
    state.scannedLength = i + 1;

    const ByteClass byteClass = classifyByte(b);
    if (byteClass == ByteClass::Control) continue;
    if (byteClass == ByteClass::Content) captureContentByte(state, b, i, placeholdersStored);
    if (recognizeFrameId(state, i, b)) break;
  }
  return ScanOutcome::Complete;
}

void scanBytes(std::string_view bytes, ScanState& state) {
  MemorySource source(bytes);
  scanFile(source, state);
}

}  // namespace id3sift
