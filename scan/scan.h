// The scan: one pass over the first kWindowSize bytes of an input.
//
// scanFile reads from `source` into state.window (bytes past the end of the
// input are 0xFF), classifies each byte, hands content bytes to the open
// frame's capture rule and tests content and blank bytes for a frame ID or a
// stop mark. It returns after position kWindowSize - 1, or at once when a
// stop mark ("LAME3", "Lavc") has been recognised; state.scannedLength is the
// number of positions handled. `state` must be freshly constructed.
//
// Returns ReadError when the source reports an error before the scan ends;
// the state is then incomplete and must not be reported.
//
// Cost: a few instructions per byte plus the open frame's rule; reads are
// made only as the scan needs more bytes, in as few calls as the source
// allows.
#pragma once

#include <string_view>

#include "io/byte_source.h"
#include "scan/scan_state.h"

namespace id3sift::scanner {

enum class ScanOutcome { Complete, ReadError };

ScanOutcome scanFile(io::ByteSource& source, ScanState& state);

// Makes a used state as good as a freshly constructed one for scanFile,
// keeping the strings' storage, so one state serves file after file without
// allocating. The window is not cleared: a scan reads only what it filled.
void resetScanState(ScanState& state);

// Scans a byte view (tests, fuzzing, benchmarks).
void scanBytes(std::string_view bytes, ScanState& state);

}  // namespace id3sift::scanner
