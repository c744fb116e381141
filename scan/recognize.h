// Frame-ID and stop-mark recognition.
//
// recognizeFrameId(state, i, b) looks at the bytes that end at position i
// (b is window[i]). When they spell one of the eight frame IDs, it opens that
// frame and applies its reset set: the frame is the one open frame,
// pendingText is emptied, TDRC/TYER/TSSE/TXXX also empty their own value and
// TXXX counts one more user text (up to kMaxUserTextCount). When they spell a
// stop mark ("LAME3" or "Lavc") it returns true and changes nothing.
// Patterns are exact, case-sensitive bytes; look-backs before position 0
// match nothing. Cost: one four-byte load and a switch on it.
//
// Every pattern ends with a byte for which mayEndPattern is true and has a
// byte for which mayBeginPattern is true three places before its end (the
// first byte of an ID or "Lavc", the A of "LAME3"); at any other position
// recognition finds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan/scan_state.h"

namespace id3sift::scanner {

bool recognizeFrameId(ScanState& state, std::size_t i, std::uint8_t b);

// What ends at window position i (b is the byte there), without acting on
// it: a frame ID (same values as Frame), a stop mark, or nothing.
enum class Pattern : std::uint8_t {
  None = static_cast<std::uint8_t>(Frame::None),
  TDRC = static_cast<std::uint8_t>(Frame::TDRC),
  TYER = static_cast<std::uint8_t>(Frame::TYER),
  TALB = static_cast<std::uint8_t>(Frame::TALB),
  TIT2 = static_cast<std::uint8_t>(Frame::TIT2),
  TPE1 = static_cast<std::uint8_t>(Frame::TPE1),
  TSSE = static_cast<std::uint8_t>(Frame::TSSE),
  APIC = static_cast<std::uint8_t>(Frame::APIC),
  TXXX = static_cast<std::uint8_t>(Frame::TXXX),
  StopMark,
};
Pattern patternEndingAt(const ScanState& state, std::size_t i, std::uint8_t b);

constexpr bool mayEndPattern(std::uint8_t b) {
  switch (b) {
    case 'B':
    case 'C':
    case '2':
    case '1':
    case 'R':
    case 'X':
    case 'E':
    case '3':
    case 'c': return true;
    default: return false;
  }
}

constexpr bool mayBeginPattern(std::uint8_t b) { return b == 'T' || b == 'A' || b == 'L'; }

}  // namespace id3sift::scanner
