// ID3v1 and ID3v1.1: the 128 bytes at the end of a file that begin "TAG".
// Pure, any thread.
#pragma once

#include <optional>
#include <string_view>

#include "tag/tag_record.h"

namespace id3sift::tag {

// The tag in `last128` (exactly 128 bytes), if it is one. Texts end at their
// first NUL and lose trailing spaces; a comment whose byte 28 is 0 and byte
// 29 is not carries a track number (1.1).
std::optional<Id3v1> readId3v1(std::string_view last128);

}  // namespace id3sift::tag
