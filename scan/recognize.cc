#include "scan/recognize.h"

#include "scan/user_text_capture.h"

namespace id3sift {
namespace {

// True when the bytes before position i are `before` (3 or 4 chars).
template <std::size_t N>
bool precededBy(const ScanState& state, std::size_t i, const char (&before)[N]) {
  constexpr std::size_t count = N - 1;
  if (i < count) return false;
  for (std::size_t k = 0; k < count; ++k) {
    if (state.window[i - count + k] != static_cast<std::uint8_t>(before[k])) return false;
  }
  return true;
}

}  // namespace

void openFrame(ScanState& state, Frame frame, std::size_t i) {
  // An open TXXX frame has taken every byte up to this ID's last one.
  if (state.openFrame == Frame::TXXX) captureUserText(state, i + 1);
  state.openFrame = frame;
  state.pendingText.clear();
  switch (frame) {
    case Frame::TDRC: state.valueTDRC.clear(); break;
    case Frame::TYER: state.valueTYER.clear(); break;
    case Frame::TSSE: state.valueTSSE.clear(); break;
    case Frame::TXXX: {
      // The frame's bytes start at the ID's first byte.
      auto start = static_cast<std::uint16_t>(i - 3);
      state.valueTXXX = {start, start};
      if (state.userTextCount < kMaxUserTextCount) ++state.userTextCount;
      break;
    }
    default: break;  // TALB, TIT2, TPE1 and APIC keep their earlier value.
  }
}

bool recognizeFrameId(ScanState& state, std::size_t i, std::uint8_t b) {
  // Every pattern is told apart by its last byte and the three before it.
  Frame frame = Frame::None;
  switch (b) {
    case 'B': if (precededBy(state, i, "TAL")) frame = Frame::TALB; break;
    case '2': if (precededBy(state, i, "TIT")) frame = Frame::TIT2; break;
    case '1': if (precededBy(state, i, "TPE")) frame = Frame::TPE1; break;
    case 'R': if (precededBy(state, i, "TYE")) frame = Frame::TYER; break;
    case 'X': if (precededBy(state, i, "TXX")) frame = Frame::TXXX; break;
    case 'E': if (precededBy(state, i, "TSS")) frame = Frame::TSSE; break;
    case 'C':
      if (precededBy(state, i, "TDR")) frame = Frame::TDRC;
      else if (precededBy(state, i, "API")) frame = Frame::APIC;
      break;
    case 'c': return precededBy(state, i, "Lav");
    case '3': return precededBy(state, i, "LAME");
    default: break;
  }
  if (frame != Frame::None) openFrame(state, frame, i);
  return false;
}

}  // namespace id3sift
