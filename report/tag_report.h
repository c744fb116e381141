// The tag report: everything written to standard output after a scan.
//
//   ID3v2 (2.4) tag info for <path>
//   (Date)   TDRC = <digits>          when not empty, printed whole
//   (Date)   TYER = <digits|noDate>   when not empty, printed whole
//   (Album)  TALB = <text>            the five text lines: when the value is
//   (Title)  TIT2 = <text>            not empty, the value less its last four
//   (Artist) TPE1 = <text>            bytes, or the fallback word (noAlbum,
//   (TSSE)   TSSE = <text>            noTitle, ...) when it has four bytes or
//   (APIC)   APIC = <text>            fewer
//   (TXXX)i/nTXXX = ...               user-text lines (report/user_text_report.h)
//   <empty line>
//
// `path` and the values are written byte for byte through Output::writeValue.
// The report is buffered; the caller flushes `out` and checks for failure.
#pragma once

#include <string_view>

#include "io/output.h"
#include "report/report_lines.h"
#include "scan/scan_state.h"

namespace id3sift::report {

void printReport(std::string_view path, const scanner::ScanState& state, io::Output& out);

// The same report from lines already collected (report/report_lines.h).
void printReportLines(std::string_view path, const ReportLines& lines, io::Output& out);

}  // namespace id3sift::report
