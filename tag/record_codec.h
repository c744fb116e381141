// A TagRecord as bytes, for a library index to keep: encodeRecord writes
// it, decodeRecord reads it back exactly (false, with `record` unspecified,
// for bytes that are not an encoding, such as a row from a newer format).
// The layout starts with a format byte; strings are length-prefixed, so
// any byte may occur in them. Pure, linear in the record, any thread.
#pragma once

#include <string>
#include <string_view>

#include "tag/tag_record.h"

namespace id3sift::tag {

std::string encodeRecord(const TagRecord& record);

bool decodeRecord(std::string_view bytes, TagRecord& record);

}  // namespace id3sift::tag
