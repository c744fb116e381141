// The public Tags (include/id3sift/id3sift.h) and the report record
// (report/report_lines.h) hold the same facts: these convert between them,
// and print a report from Tags to any Output, so that the library's
// formatReport and the id3sift program write through one path.
// Cost: linear in the texts (the rvalue forms move them). Any thread.
#pragma once

#include <string_view>

#include "id3sift/id3sift.h"
#include "io/output.h"
#include "report/report_lines.h"

namespace id3sift {

Tags tagsOf(ReportLines&& lines);
ReportLines reportLinesOf(const Tags& tags);

// The text report of `path` (report/tag_report.h), through out.writeValue.
void printTags(std::string_view path, const Tags& tags, Output& out);

}  // namespace id3sift
