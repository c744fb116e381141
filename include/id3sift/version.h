// The version of libid3sift, at compile time and at run time.
//
// This header is the one place the project's version is written: the
// build reads it for the library, its SONAME's major version, the
// programs' --version, id3sift.pc, the CMake package, the Debian packages
// and the Python module.
//
//   #if ID3SIFT_VERSION_AT_LEAST(2, 1, 0)
//     ... use what 2.1.0 added ...
//   #endif
//
// id3sift::version() is the version of the library the program runs
// with, which may be newer than the header it was compiled against (the
// same major version: the ABI only grows within one).
#ifndef ID3SIFT_VERSION_H_
#define ID3SIFT_VERSION_H_

#include <string_view>

#include "id3sift/export.h"

#define ID3SIFT_VERSION_MAJOR 2
#define ID3SIFT_VERSION_MINOR 0
#define ID3SIFT_VERSION_PATCH 0
#define ID3SIFT_VERSION_STRING "2.0.0"

// Whether these headers are of version MAJOR.MINOR.PATCH or later.
#define ID3SIFT_VERSION_AT_LEAST(major, minor, patch)                                      \
  (ID3SIFT_VERSION_MAJOR * 1000000 + ID3SIFT_VERSION_MINOR * 1000 + ID3SIFT_VERSION_PATCH >= \
   (major) * 1000000 + (minor) * 1000 + (patch))

namespace id3sift {

// The library's version, "MAJOR.MINOR.PATCH". Any thread, no cost.
ID3SIFT_EXPORT std::string_view version();

}  // namespace id3sift

#endif  // ID3SIFT_VERSION_H_
