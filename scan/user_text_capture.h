// User-text capture for TXXX.
//
// A TXXX frame's slot holds the raw bytes from the first byte of its ID up to
// and including the last content byte seen while the frame was open: header,
// NUL separators and control bytes included. The frame stays open until the
// next recognised ID, whose bytes (content bytes, captured before the ID is
// recognised) therefore end the slot; at a stop mark the slot ends with the
// mark. Frames after the ninth get no slot.
//
// Slots are ranges into rawText. Since a range only needs its end, the scan
// does not touch the slot per byte: it calls captureUserText once, when the
// frame closes or the scan ends, with the end that the last content byte
// gave. (That range is the tail of rawText from the last "TXXX" that the last
// content byte does not itself complete: the ID that opened the frame.)
#pragma once

#include <cstddef>

#include "scan/scan_state.h"

namespace id3sift::scanner {

// Extends the open TXXX frame's value, and its slot if it has one, to the
// bytes before position `end`. O(1).
void captureUserText(ScanState& state, std::size_t end);

// At the end of the scan: ends the open TXXX frame's slot at its last content
// byte, if one came after its ID. O(bytes since the frame's last content).
void finishUserText(ScanState& state);

}  // namespace id3sift::scanner
