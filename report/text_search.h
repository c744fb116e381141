// Substring search with a bounded cost per byte, for the keyword labels of
// user texts (window-long texts of any bytes).
//
// findText(text, needle, from) is text.find(needle, from): where needle
// first starts at or after `from`, or npos. findFirsts does the same from 0
// for several needles in one pass over text. Needles are 1 to 16 bytes.
//
// Cost: a library find stops at every byte that equals the needle's first
// (a text of "ddd..." costs some 60 instructions a byte for "description");
// these test 16 positions a step (SSE2 where the target has it) by the
// needle's first and last bytes at once, and compare the whole needle only
// where both match: about one instruction per byte and needle, and at most a
// few more where the text is made of those two bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace id3sift::report {

inline constexpr std::size_t kMaxNeedleLength = 16;

std::size_t findText(std::string_view text, std::string_view needle, std::size_t from = 0);

// The four needles' first positions in text (npos where one does not occur).
std::array<std::size_t, 4> findFirsts(std::string_view text,
                                      const std::array<std::string_view, 4>& needles);

}  // namespace id3sift::report
