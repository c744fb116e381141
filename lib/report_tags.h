// The public Tags (include/id3sift/id3sift.h) and the report record
// (report/report_lines.h) hold the same facts; these convert between them.
// Cost: linear in the texts (tagsOf moves them). Any thread.
#pragma once

#include "id3sift/id3sift.h"
#include "report/report_lines.h"

namespace id3sift::lib {

Tags tagsOf(report::ReportLines&& lines);
report::ReportLines reportLinesOf(const Tags& tags);

}  // namespace id3sift::lib
