#include "scan/text_capture.h"

#include "scan/classify.h"
#include "scan/recognize.h"

namespace id3sift::scanner {

void captureTextFrame(ScanState& state, const TextFrame& frame, std::uint8_t b, std::size_t i) {
  constexpr std::uint8_t kLead = 0xC3;  // lead byte of UTF-8 U+00C0..U+00FF
  std::string& value = state.*frame.value;
  std::string& pending = state.pendingText;
  const std::uint8_t previous = state.window[i - 1];

  if (isPrintableAscii(b) || b == kLead || previous == kLead) {
    // The value is a copy of pendingText once anything is pending, so it can
    // grow in place instead of being copied on every byte.
    if (pending.empty()) {
      value.assign(1, static_cast<char>(b));
    } else {
      value.push_back(static_cast<char>(b));
    }
    pending.push_back(static_cast<char>(b));
  } else {
    state.openFrame = Frame::None;
    value.append("????");
  }
  // A lone non-letter cannot start the text; the value keeps it until the
  // next appended byte replaces it.
  if (pending.size() == 1 && !isLetter(static_cast<std::uint8_t>(pending[0])) && b != kLead &&
      previous != kLead) {
    pending.clear();
  }
  state.*frame.notSeen = false;
}

std::size_t captureTextRun(ScanState& state, const TextFrame& frame, std::size_t i,
                           std::size_t end) {
  if (state.pendingText.empty()) return i;  // the first byte may be dropped
  std::size_t after = i;
  for (; after < end && isPrintableAscii(state.window[after]); ++after) {
    const std::uint8_t b = state.window[after];
    if (mayEndPattern(b) && patternEndingAt(state, after, b) != Pattern::None) break;
  }
  if (after == i) return i;
  const std::string_view run(reinterpret_cast<const char*>(&state.window[i]), after - i);
  (state.*frame.value).append(run);
  state.pendingText.append(run);
  state.*frame.notSeen = false;
  return after;
}

void storeTextPlaceholders(ScanState& state) {
  for (const TextFrame* frame : {&kTALB, &kTIT2, &kTPE1, &kTSSE, &kAPIC}) {
    if (state.*frame->notSeen && state.openFrame != frame->frame) {
      (state.*frame->value).assign(frame->defaultText);
    }
  }
}

}  // namespace id3sift::scanner
