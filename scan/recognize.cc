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

Pattern patternEndingAt(const ScanState& state, std::size_t i, std::uint8_t b) {
  // Every pattern is told apart by its last byte and the three before it.
  switch (b) {
    case 'B': return precededBy(state, i, "TAL") ? Pattern::TALB : Pattern::None;
    case '2': return precededBy(state, i, "TIT") ? Pattern::TIT2 : Pattern::None;
    case '1': return precededBy(state, i, "TPE") ? Pattern::TPE1 : Pattern::None;
    case 'R': return precededBy(state, i, "TYE") ? Pattern::TYER : Pattern::None;
    case 'X': return precededBy(state, i, "TXX") ? Pattern::TXXX : Pattern::None;
    case 'E': return precededBy(state, i, "TSS") ? Pattern::TSSE : Pattern::None;
    case 'C':
      if (precededBy(state, i, "TDR")) return Pattern::TDRC;
      return precededBy(state, i, "API") ? Pattern::APIC : Pattern::None;
    case 'c': return precededBy(state, i, "Lav") ? Pattern::StopMark : Pattern::None;
    case '3': return precededBy(state, i, "LAME") ? Pattern::StopMark : Pattern::None;
    default: return Pattern::None;
  }
}

bool recognizeFrameId(ScanState& state, std::size_t i, std::uint8_t b) {
  const Pattern pattern = patternEndingAt(state, i, b);
  if (pattern == Pattern::StopMark) return true;
  if (pattern != Pattern::None) openFrame(state, static_cast<Frame>(pattern), i);
  return false;
}

}  // namespace id3sift
