#include "scan/user_text_capture.h"

#include "scan/classify.h"

namespace id3sift {

void captureUserText(ScanState& state, std::size_t end) {
  state.valueTXXX.end = static_cast<std::uint16_t>(end);
  if (state.userTextCount < kMaxUserTextCount) {
    state.userTextSlots[static_cast<std::size_t>(state.userTextCount)] = state.valueTXXX;
  }
}

void finishUserText(ScanState& state) {
  if (state.openFrame != Frame::TXXX) return;
  const std::size_t afterId = state.valueTXXX.begin + 4u;
  for (std::size_t end = state.scannedLength; end > afterId; --end) {
    if (classifyByte(state.window[end - 1]) == ByteClass::Content) {
      captureUserText(state, end);
      return;
    }
  }
}

}  // namespace id3sift
