#include "scan/user_text_capture.h"

#include <cstring>

#include "scan/classify.h"

namespace id3sift::scanner {

void captureUserText(ScanState& state, std::size_t end) {
  state.valueTXXX.end = static_cast<std::uint16_t>(end);
  if (state.userTextCount < kMaxUserTextCount) {
    state.userTextSlots[static_cast<std::size_t>(state.userTextCount)] = state.valueTXXX;
  }
}

void finishUserText(ScanState& state) {
  if (state.openFrame != Frame::TXXX) return;
  const std::size_t afterId = state.valueTXXX.begin + 4u;
  std::size_t end = state.scannedLength;
  // Eight bytes at a time over a tail of NULs and other bytes below 0x20:
  // content bytes are exactly those with one of the top three bits set.
  constexpr std::uint64_t kTopBits = 0xE0E0E0E0E0E0E0E0u;
  while (end >= afterId + 8) {
    std::uint64_t word;
    std::memcpy(&word, &state.window[end - 8], 8);
    if ((word & kTopBits) != 0) break;
    end -= 8;
  }
  for (; end > afterId; --end) {
    if (classifyByte(state.window[end - 1]) == ByteClass::Content) {
      captureUserText(state, end);
      return;
    }
  }
}

}  // namespace id3sift::scanner
