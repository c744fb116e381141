/*
 * Collects the digits of an open date frame into its value, and gives TYER a placeholder as long
 * as no such frame has handled a content byte.
 */
#include "scan/date_capture.h"

#include "scan/classify.h"

namespace id3sift::scanner {

void captureDate(ScanState& state, DateFrame frame, std::uint8_t b) {
  std::string& value = frame == DateFrame::TDRC ? state.valueTDRC : state.valueTYER;
  if (isAsciiDigit(b)) {
    value.push_back(static_cast<char>(b));
  } else {
    state.openFrame = Frame::None;
  }
  // Cleared even when b closed the frame without a digit, so such a frame leaves an empty value
  // and no placeholder.
  if (frame == DateFrame::TYER) state.notSeenTYER = false;
}

void storeDatePlaceholder(ScanState& state) {
  if (state.notSeenTYER && state.openFrame != Frame::TYER) state.valueTYER.assign(kNoDate);
}

}  // namespace id3sift::scanner
