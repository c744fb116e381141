// Writes the generated part of the fuzz seed corpus into a directory:
// sample inputs of every length class, a few past the window's end, and
// inputs whose frame ID or stop mark straddles the window's last byte.
// Usage: id3sift_fuzz_seeds DIR
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "scan/sample_inputs.h"
#include "scan/scan_state.h"

using namespace std::string_literals;

namespace {

bool writeSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream file(dir + "/" + name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (file) return true;
  std::fprintf(stderr, "id3sift_fuzz_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "id3sift_fuzz_seeds");
    return 2;
  }
  const std::string dir = argv[1];
  constexpr std::size_t kWindow = id3sift::scanner::kWindowSize;
  constexpr std::size_t kLongest = kWindow + 3000;  // stays under the run's -max_len
  bool ok = true;

  for (std::uint32_t seed = 0; seed < 24; ++seed) {
    std::string bytes = id3sift::scanner::makeSampleInput(seed);
    if (bytes.size() > kLongest) bytes.resize(kLongest);
    ok &= writeSeed(dir, "sample-" + std::to_string(seed), bytes);
  }
  // Longer than the window, so the bytes past it are fuzzed too.
  for (std::uint32_t seed = 100; seed < 104; ++seed) {
    std::string bytes;
    for (std::uint32_t part = 0; bytes.size() <= kWindow; ++part) {
      bytes += id3sift::scanner::makeSampleInput(seed * 1000 + part);
    }
    if (bytes.size() > kLongest) bytes.resize(kLongest);
    ok &= writeSeed(dir, "long-" + std::to_string(seed), bytes);
  }

  // A TXXX frame open to the end of a short file: its slot runs through the
  // 0xFF padding up to the window's last byte.
  ok &= writeSeed(dir, "open-user-text",
                  "ID3\x04\0\0\0\0\0\x30TXXX\0\0\0\x10\0\0\x03Software\0tool 1.0"s);
  // IDs and stop marks whose last byte is the window's last byte, or the
  // first byte past it.
  const char* const edges[] = {"TALB", "TXXX", "TDRC1", "LAME3", "Lavc"};
  for (const char* edge : edges) {
    const std::string tail = edge;
    for (std::size_t past = 0; past <= 1; ++past) {
      std::string bytes = "TIT2";
      bytes.resize(kWindow + past - tail.size(), 'a');
      bytes += tail;
      bytes += "TPE1xyz";
      ok &= writeSeed(dir, "edge-" + tail + (past ? "-past" : "-last"), bytes);
    }
  }
  return ok ? 0 : 1;
}
