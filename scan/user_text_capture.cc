#include "scan/user_text_capture.h"

namespace id3sift {

void captureUserText(ScanState& state, std::size_t i) {
  state.valueTXXX.end = static_cast<std::uint16_t>(i + 1);
  if (state.userTextCount < kMaxUserTextCount) {
    state.userTextSlots[static_cast<std::size_t>(state.userTextCount)] = state.valueTXXX;
  }
}

}  // namespace id3sift
