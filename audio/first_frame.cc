/*
 * Finds the stream's first frame in one forward pass, settling each candidate at once and keeping
 * the first weak one in case no better follows.
 */
#include "audio/first_frame.h"

#include <algorithm>

namespace id3sift::audio {

std::optional<FirstFrame> findFirstFrame(std::span<const std::uint8_t> view,
                                         std::uint64_t bytesToEnd) {
  std::optional<FirstFrame> fallback;
  const std::size_t window = std::min(view.size(), kSearchWindow);
  for (std::size_t p = 0; p < window; ++p) {
    if (view[p] != 0xFF) continue;
    const auto header = decodeFrameHeader(view.subspan(p));
    if (!header) continue;
    const auto rest = view.subspan(p);
    // `bytesToEnd` must not be less than the view's size, or this subtraction wraps.
    if (auto vbr = parseVbrHeader(rest, *header, bytesToEnd - p))
      return FirstFrame{p, *header, std::move(vbr), false};

    int chained = 1;
    std::size_t at = p;
    std::uint32_t length = header->frameLength;
    while (chained < 4) {
      at += length;
      // Must come before subspan, which is undefined past the end.
      if (at >= view.size()) break;
      const auto next = decodeFrameHeader(view.subspan(at));
      if (!next) break;
      // Each step uses that frame's own length, so frames of differing bitrates chain too.
      length = next->frameLength;
      ++chained;
    }
    if (chained == 4) return FirstFrame{p, *header, std::nullopt, false};
    if (chained >= 2 && !fallback) fallback = FirstFrame{p, *header, std::nullopt, true};
  }
  return fallback;
}

}  // namespace id3sift::audio
