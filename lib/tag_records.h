// The public Tag (include/id3sift/id3sift.h) and the tag reader's record
// (tag/tag_record.h) hold the same facts; these convert between them.
// Cost: linear in the record (tagOf moves its strings). Any thread.
#pragma once

#include "id3sift/id3sift.h"
#include "tag/tag_record.h"

namespace id3sift::lib {

Tag tagOf(tag::TagRecord&& record);
tag::TagRecord tagRecordOf(const Tag& tag);

}  // namespace id3sift::lib
