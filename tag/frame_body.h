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

// The lists of people (TIPL, TMCL, IPLS): text frames whose values are
// pairs, the last completed with an empty value; a later one of the same
// key replaces the earlier, as the reference replaces it.
bool pairedValues(std::string_view id);

// Reads a whole text or URL body of a tag of version 2.`major`. False when
// the frame has nothing to give, so it is left out, as tag readers leave it
// out: no byte after the encoding, or none in its value or URL field (an
// empty value after a terminator is a value; a URL frame's body that is a
// terminator is an empty URL). In 2.2 and 2.3 the trailing
// terminators of the body go before its fields are read. An unknown
// encoding gives an Other frame marked Unreadable.
// `limited`, if given, is set when its values were cut at kMaxValues.
bool readTextBody(std::uint8_t major, std::string_view id, std::string_view body, Frame& frame,
                  bool* limited = nullptr);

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
