// Date capture for TDRC and TYER.
//
// While a date frame is open, captureDate appends each ASCII digit to its
// value; the first content byte that is not a digit closes the frame. Blank
// and control bytes never arrive here, so digits split by them are joined
// ("2019-05-01" gives "2019"). TYER shows "noDate" until a TYER frame has
// handled a content byte; TDRC has no placeholder. pendingText stays empty.
// Cost: O(1) per byte.
#pragma once

#include <cstdint>
#include <string>

#include "scan/scan_state.h"

namespace id3sift::scanner {

enum class DateFrame : std::uint8_t { TDRC, TYER };

inline constexpr std::string_view kNoDate = "noDate";

// Handles content byte b for `frame`, which is open.
void captureDate(ScanState& state, DateFrame frame, std::uint8_t b);

// Gives TYER its placeholder while it has not been seen and is closed.
void storeDatePlaceholder(ScanState& state);

}  // namespace id3sift::scanner
