#include "scan/recognize.h"

#include <array>
#include <bit>
#include <cstring>

#include "scan/user_text_capture.h"

namespace id3sift::scanner {
namespace {

// Four bytes as one word, in the order they stand in memory.
constexpr std::uint32_t word(const char (&text)[5]) {
  return std::bit_cast<std::uint32_t>(std::array<char, 4>{text[0], text[1], text[2], text[3]});
}

std::uint32_t wordAt(const ScanState& state, std::size_t first) {
  std::uint32_t bytes;
  std::memcpy(&bytes, &state.window[first], sizeof bytes);
  return bytes;
}

// Applies the reset set of `frame` recognised with its last byte at `i`.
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

}  // namespace

Pattern patternEndingAt(const ScanState& state, std::size_t i, std::uint8_t b) {
  if (i < 3) return Pattern::None;
  switch (wordAt(state, i - 3)) {
    case word("TDRC"): return Pattern::TDRC;
    case word("TYER"): return Pattern::TYER;
    case word("TALB"): return Pattern::TALB;
    case word("TIT2"): return Pattern::TIT2;
    case word("TPE1"): return Pattern::TPE1;
    case word("TSSE"): return Pattern::TSSE;
    case word("APIC"): return Pattern::APIC;
    case word("TXXX"): return Pattern::TXXX;
    case word("Lavc"): return Pattern::StopMark;
    default: break;
  }
  if (b == '3' && i >= 4 && wordAt(state, i - 4) == word("LAME")) return Pattern::StopMark;
  return Pattern::None;
}

bool recognizeFrameId(ScanState& state, std::size_t i, std::uint8_t b) {
  const Pattern pattern = patternEndingAt(state, i, b);
  if (pattern == Pattern::StopMark) return true;
  if (pattern != Pattern::None) openFrame(state, static_cast<Frame>(pattern), i);
  return false;
}

}  // namespace id3sift::scanner
