// ReportLines: what a report says about one scanned file, as data.
//
// The JSON Lines record (report/json_report.h), the library index and
// id3sift-batch's text report are made from this one record; id3sift's text
// report (printReport) prints the same lines straight from the scan, by the
// same rules (frameLineText below, the user-text lines of
// report/user_text_report.h), so they cannot drift apart. Every text is raw
// bytes from the file, exactly as the text report prints it after " = "
// (before any caret notation for a terminal).
//
// collectReportLines reads a completed scan; it copies the shown texts (a
// few KiB at most, ~16 KiB for a window-long user text). Any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_state.h"

namespace id3sift::report {

// The frame lines in report order.
enum class FrameLine { TDRC, TYER, TALB, TIT2, TPE1, TSSE, APIC };
inline constexpr std::size_t kFrameLineCount = 7;

// "TDRC", "TYER", ... : the frame ID that names a line.
std::string_view frameLineId(FrameLine line);

// One printed "(TXXX)i/nTXXX = text" line.
struct UserTextLine {
  int slot = 0;      // i, 1..9
  std::string text;  // what follows "TXXX = "
};

struct ReportLines {
  // The text after " = " of each frame line; empty when the line is not
  // printed.
  std::array<std::optional<std::string>, kFrameLineCount> frames;
  // The printed user-text lines in order (a slot too short to print is
  // left out), and n of "i/n".
  std::vector<UserTextLine> userTexts;
  int userTextCount = 0;

  const std::optional<std::string>& frame(FrameLine line) const {
    return frames[static_cast<std::size_t>(line)];
  }
  bool operator==(const ReportLines&) const = default;
};

// The text after " = " of frame line `line` as collectReportLines takes it,
// a view of `state`; nothing when the line is not printed.
std::optional<std::string_view> frameLineText(const scanner::ScanState& state, FrameLine line);

ReportLines collectReportLines(const scanner::ScanState& state);

// Same as above, reusing `lines`' storage (a worker's per-file record).
void collectReportLines(const scanner::ScanState& state, ReportLines& lines);

}  // namespace id3sift::report
