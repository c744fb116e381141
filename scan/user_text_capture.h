// User-text capture for TXXX.
//
// While a TXXX frame is open, every content byte extends the frame's slot to
// the raw bytes from the first byte of its ID up to and including the current
// byte: header, NUL separators and control bytes included. The frame stays
// open until the next recognised ID, whose bytes therefore end the slot.
// Frames after the ninth get no slot.
//
// Slots are ranges into rawText, so each byte costs O(1) however long the
// frame. (That range is the tail of rawText from the last "TXXX" that the
// current byte does not itself complete: the ID that opened the frame.)
#pragma once

#include <cstddef>

#include "scan/scan_state.h"

namespace id3sift {

// Handles the content byte at position i; a TXXX frame is open.
void captureUserText(ScanState& state, std::size_t i);

}  // namespace id3sift
