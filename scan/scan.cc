#include "scan/scan.h"

#include <cstring>

#include "scan/byte_search.h"
#include "scan/classify.h"
#include "scan/date_capture.h"
#include "scan/recognize.h"
#include "scan/text_capture.h"
#include "scan/user_text_capture.h"

namespace id3sift::scanner {

using io::ByteSource;
using io::MemorySource;

namespace {

// The padding after the end of input is skipped whole: it cannot end one.
static_assert(!mayEndPattern(0xFF));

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
// An open TXXX frame needs nothing per byte: its slot is ended when it closes.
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
    case Frame::TXXX: break;
    default: captureTextFrame(state, *textFrameFor(state.openFrame), b, i); break;
  }
}

// Whether only the bytes that may end a pattern need a look. Control and
// blank bytes never need one: no rule takes them and no pattern ends with
// one. Content bytes need one while a text or date frame is open, and until
// the first of them has stored the placeholders.
bool onlyPatternEndsMatter(const ScanState& state, bool placeholdersStored) {
  return placeholdersStored && (state.openFrame == Frame::None || state.openFrame == Frame::TXXX);
}

// Reads more of the input into the window; end of input fills the rest of
// the window with 0xFF, from `padded` on. False on a read error.
bool fillWindow(ByteSource& source, ScanState& state, std::size_t& filled, std::size_t& padded) {
  const std::ptrdiff_t got = source.read(&state.window[filled], kWindowSize - filled);
  if (got < 0) return false;
  if (got == 0) {
    std::memset(&state.window[filled], 0xFF, kWindowSize - filled);
    padded = filled;
    filled = kWindowSize;
  } else {
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

// Out of line: inlined into its caller (link-time optimisation does it) the
// loop takes more instructions per byte, and profiles cannot count it apart.
[[gnu::noinline]] ScanOutcome scanFile(ByteSource& source, ScanState& state) {
  beginScan(state);
  std::size_t filled = 0;  // window positions that hold bytes read so far
  std::size_t padded = kWindowSize;  // where the 0xFF after the end of input begins
  bool placeholdersStored = false;
  std::size_t i = 0;

  while (i < kWindowSize) {
    if (i == filled && !fillWindow(source, state, filled, padded)) {
      state.scannedLength = i;
      return ScanOutcome::ReadError;
    }
    // Skip the bytes that would change nothing, 16 at a time. Past the end
    // of input that is all of them: no pattern ends with 0xFF.
    if (onlyPatternEndsMatter(state, placeholdersStored)) {
      i = i >= padded ? kWindowSize : findPatternEnd(state.window.data(), i, filled);
    } else {
      i = findContentByte(state.window.data(), i, filled);
    }
    if (const TextFrame* text = textFrameFor(state.openFrame); text != nullptr) {
      i = captureTextRun(state, *text, i, filled);
    }
    if (i == filled) continue;

    const std::uint8_t b = state.window[i];
    if (classifyByte(b) == ByteClass::Content) captureContentByte(state, b, i, placeholdersStored);
    ++i;
    if (recognizeFrameId(state, i - 1, b)) break;  // a stop mark
  }
  state.scannedLength = i;
  finishUserText(state);
  return ScanOutcome::Complete;
}

void resetScanState(ScanState& state) {
  for (std::string* text : {&state.pendingText, &state.valueTDRC, &state.valueTALB,
                            &state.valueTIT2, &state.valueTPE1, &state.valueTYER,
                            &state.valueTSSE, &state.valueAPIC}) {
    text->clear();
  }
  state.scannedLength = 0;
  state.valueTXXX = {};
  state.openFrame = Frame::None;
  state.userTextSlots = {};
  state.userTextCount = 0;
}

void scanBytes(std::string_view bytes, ScanState& state) {
  MemorySource source(bytes);
  scanFile(source, state);
}

}  // namespace id3sift::scanner
