#include "id3sift/id3sift.h"

namespace id3sift {

// The header the library was built with: a program compiled against an
// older header of the same major version reads the newer library's.
std::string_view version() { return ID3SIFT_VERSION_STRING; }

}  // namespace id3sift
