// The JSON Lines record of one file: one object on one line, RFC 8259.
//
//   {"path":P,"TDRC":...,...,"APIC":...,"TXXX":[...],"TXXXCount":n}
//
// A frame key is present exactly when the text report prints its line and
// holds the text after " = "; "TXXX" (the printed user texts in order) and
// "TXXXCount" (n of "i/n") are present when n > 0. An error record is
// {"path":P,"error":E,"reason":R}.
//
// Strings are valid UTF-8: '"', '\' and bytes below 0x20 are escaped as
// JSON requires (DEL as \u007f too, so no raw terminal control is ever
// written). A path or value that is not valid UTF-8, or that begins with
// "base64:", is written as "base64:" and the standard base64 of its bytes,
// so every byte can be recovered. Cost: linear in the texts. Any thread.
#pragma once

#include <string_view>

#include "io/output.h"
#include "report/report_lines.h"

namespace id3sift::report {

void printJsonLine(std::string_view path, const ReportLines& lines, io::Output& out);

void printJsonError(std::string_view path, std::string_view error, std::string_view reason,
                    io::Output& out);

// One JSON string, quotes included, by the rules above.
void writeJsonString(std::string_view bytes, io::Output& out);

}  // namespace id3sift::report
