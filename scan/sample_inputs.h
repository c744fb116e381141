// Generated scan inputs for tests, benchmarks and fuzz seeds.
//
// makeSampleInput builds a byte string from the pieces the scan reacts to:
// frame IDs, stop marks and near misses, digits, letters, punctuation, 0xC3
// pairs and other high bytes, blank and control bytes, keywords and NUL
// runs. Lengths run from empty to a little past the window. The same seed
// gives the same input.
#pragma once

#include <cstdint>
#include <string>

namespace id3sift::scanner {

std::string makeSampleInput(std::uint32_t seed);

}  // namespace id3sift::scanner
