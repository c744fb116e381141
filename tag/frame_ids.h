// Frame IDs: which are well-formed, which the reference reader knows, and
// the 2.3 name of a 2.2 frame. Pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace id3sift::tag {

// Upper-case letters and digits only.
bool validFrameId(std::string_view id);

// The 2.3 and 2.4 frame IDs and the common later ones (iTunes' grouping,
// movement, sort-order and compilation frames, the podcast frames) that the
// reference reader knows: it weighs frame sizes by them (EQUA, which it
// does not know, is not among them). Four characters, exactly.
bool knownFrameId(std::string_view id);

// The four-character ID of a three-character 2.2 ID; the ID itself when it
// has none.
std::string upgradedFrameId(std::string_view id22);

}  // namespace id3sift::tag
