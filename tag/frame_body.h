// Frame bodies: the data of one frame, already freed of unsynchronisation
// and compression, read into a Frame with its key.
//
// `id` is the frame's 2.3/2.4 ID (a 2.2 ID already upgraded); `major` is
// the tag's version (2.2 pictures name a 3-byte image format, not a MIME
// type). Pure, linear in the body, any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "tag/tag_record.h"

namespace id3sift::tag {

// What a frame needs read of its data.
enum class BodyNeed {
  All,   // text and URL frames
  Head,  // pictures: the fields before the picture bytes
  None,  // everything else: only its size
};
BodyNeed bodyNeed(std::string_view id);

// Reads a whole text or URL body. False when the frame has nothing to give
// (a text frame without values), so it is left out. An unknown encoding
// gives an Other frame marked Unreadable.
bool readTextBody(std::string_view id, std::string_view body, Frame& frame);

// Reads a picture's fields from the first bytes of its data, `dataSize`
// in all. Returns the length of those fields, or 0 when `head` (which is
// shorter than the data) ends before they do. With the whole data a
// malformed head gives an Other frame marked Unreadable, and the length
// of the data.
std::size_t readPictureHead(std::uint8_t major, std::string_view head, std::uint64_t dataSize,
                            Frame& frame);

// An Other frame: key `id`, `size` bytes, and why it was not read.
void otherFrame(std::string_view id, std::uint64_t size, Unread unread, Frame& frame);

}  // namespace id3sift::tag
