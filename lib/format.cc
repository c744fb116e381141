// formatReport and formatJsonLine: the report writers of both programs,
// into a string.
#include "id3sift/id3sift.h"
#include "lib/report_tags.h"
#include "report/json_report.h"
#include "report/tag_report.h"

namespace id3sift {

using io::StringOutput;
using lib::reportLinesOf;
using report::printJsonLine;
using report::printReportLines;

std::string formatReport(std::string_view path, const Tags& tags) {
  StringOutput out;
  printReportLines(path, reportLinesOf(tags), out);
  return out.release();
}

std::string formatJsonLine(std::string_view path, const Tags& tags) {
  StringOutput out;
  printJsonLine(path, reportLinesOf(tags), out);
  return out.release();
}

}  // namespace id3sift
