#include "id3sift/id3sift.h"

namespace id3sift {

// ID3SIFT_LIBRARY_VERSION comes from the build (the library's own version,
// apart from the programs').
std::string_view version() { return ID3SIFT_LIBRARY_VERSION; }

}  // namespace id3sift
