// Text-frame capture for TALB, TIT2, TPE1, TSSE and APIC.
//
// While its frame is open, captureTextFrame takes each printable ASCII byte
// and both bytes of every two-byte sequence that begins with 0xC3; a lone
// non-letter at the head of the text is dropped; the first other content byte
// closes the frame and appends "????". So the value is the text followed by
// four bytes the report drops: "????", or the next frame's ID, which is
// captured before it is recognised.
//
// Until a frame has been seen, each content byte that arrives while it is
// closed resets its value to its default text (placeholder + "????").
// storeTextPlaceholders does that for all five at once.
//
// Cost: O(1) amortised per byte; the value grows in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "scan/scan_state.h"

namespace id3sift::scanner {

struct TextFrame {
  Frame frame;
  std::string_view defaultText;
  std::string ScanState::*value;
  bool ScanState::*notSeen;
};

inline constexpr TextFrame kTALB{Frame::TALB, "noAlbum????", &ScanState::valueTALB,
                                 &ScanState::notSeenTALB};
inline constexpr TextFrame kTIT2{Frame::TIT2, "noTitle????", &ScanState::valueTIT2,
                                 &ScanState::notSeenTIT2};
inline constexpr TextFrame kTPE1{Frame::TPE1, "noArtist????", &ScanState::valueTPE1,
                                 &ScanState::notSeenTPE1};
inline constexpr TextFrame kTSSE{Frame::TSSE, "noTSSE????", &ScanState::valueTSSE,
                                 &ScanState::notSeenTSSE};
inline constexpr TextFrame kAPIC{Frame::APIC, "noAPIC????", &ScanState::valueAPIC,
                                 &ScanState::notSeenAPIC};

// Handles content byte b at position i (i >= 4) for `frame`, which is open.
void captureTextFrame(ScanState& state, const TextFrame& frame, std::uint8_t b, std::size_t i);

// Takes, in one step, the run of bytes from position i (below `end`) that are
// printable and end no pattern, when `frame` is open and something is
// pending: for such bytes the rule only appends and recognition finds
// nothing. Returns the position after
// the run. Same result as captureTextFrame on each byte, without the per-byte
// cost.
std::size_t captureTextRun(ScanState& state, const TextFrame& frame, std::size_t i,
                           std::size_t end);

// The row of a text frame; nullptr for the other frames and Frame::None.
inline const TextFrame* textFrameFor(Frame frame) {
  static constexpr const TextFrame* kRows[] = {nullptr, nullptr, nullptr, &kTALB, &kTIT2,
                                               &kTPE1,  &kTSSE,  &kAPIC,  nullptr};
  static_assert(std::size(kRows) == static_cast<std::size_t>(Frame::TXXX) + 1);
  return kRows[static_cast<std::size_t>(frame)];
}

// Gives every not-seen, closed text frame its default text.
void storeTextPlaceholders(ScanState& state);

}  // namespace id3sift::scanner
