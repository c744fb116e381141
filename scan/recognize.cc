#include "scan/recognize.h"

#include <cstring>

namespace id3sift {
namespace {

// True when the three bytes before position i are `before` (3 chars).
bool precededBy(const ScanState& state, std::size_t i, const char* before) {
  return i >= 3 && std::memcmp(&state.window[i - 3], before, 3) == 0;
}

}  // namespace

void openFrame(ScanState& state, Frame frame, std::size_t i) {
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
    case '3': return i >= 4 && std::memcmp(&state.window[i - 4], "LAME", 4) == 0;
    default: break;
  }
  if (frame != Frame::None) openFrame(state, frame, i);
  return false;
}

}  // namespace id3sift
