/*
 * Turns a seed into one pseudo-random byte string: a target length is picked first, then pieces
 * and bytes are appended until it is reached.
 */
#include "scan/sample_inputs.h"

#include <random>
#include <string_view>

#include "scan/scan_state.h"

namespace id3sift::scanner {

std::string makeSampleInput(std::uint32_t seed) {
  static constexpr std::string_view kPieces[] = {
      "TDRC",  "TYER",   "TALB",     "TIT2",  "TPE1",       "TSSE",          "APIC",      "TXXX",
      "LAME3", "Lavc",   "LAME",     "LAME4", "Lav",        "LAVC",          "lavc",      "TXX",
      "TAL",   "LAPIC",  "TTXXXX",   "XXX",   "Software",   "description",   "comment",   "purl",
      "2019",  "-05-01", "My Album", "Caf",   "image/jpeg", "Lavf58.29.100", "LAME3.100",
  };
  std::mt19937 rng(seed);
  // Taking mt19937's raw output modulo n, not a library distribution, keeps the result the same
  // across standard libraries; n must not be zero.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

  // Most inputs are short enough for the quadratic reference; some fill or
  // pass the window so its end and the 0xFF padding are exercised too.
  const std::size_t lengths[] = {0, 16, 64, 256, 1024, 4096, kWindowSize - 3, kWindowSize + 40};
  const std::size_t target = lengths[pick(std::size(lengths))];
  std::string bytes;
  // The last append may overshoot: with target 16, a 13-byte piece added at 15 gives 28 bytes.
  // Target 0 returns an empty string.
  while (bytes.size() < target) {
    switch (pick(12)) {
      case 0:
      case 1:
      case 2: bytes += kPieces[pick(std::size(kPieces))]; break;
      case 3: bytes += static_cast<char>('0' + pick(10)); break;
      case 4: bytes += static_cast<char>(pick(2) ? 'a' + pick(26) : 'A' + pick(26)); break;
      case 5: bytes += static_cast<char>(0x20 + pick(0x5F)); break;  // printable
      case 6:
        bytes += '\xC3';
        bytes += static_cast<char>(pick(256));
        break;
      case 7: bytes += static_cast<char>(0x7F + pick(0x81)); break;  // DEL and high
      case 8: bytes.append(1 + pick(5), '\0'); break;
      case 9: bytes += static_cast<char>(0x08 + pick(6)); break;  // blank
      // Gives 0x01 to 0x07 or 0x0E to 0x1F, the values below 0x20 that the NUL and blank cases
      // leave.
      case 10: bytes += static_cast<char>(pick(2) ? 0x01 + pick(7) : 0x0E + pick(18)); break;
      default: bytes += static_cast<char>(pick(256)); break;
    }
  }
  return bytes;
}

}  // namespace id3sift::scanner
