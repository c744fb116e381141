// libFuzzer target: arbitrary bytes through the audio properties reader.
//
// The input is a whole file, read as the caller reads it (the ID3v2 end
// from its first bytes, one read at the audio's start, the tail), each
// read copied into a heap block of exactly its size, so AddressSanitizer
// sees any byte read past a view. The run aborts with a description on
// stderr when one of these fails:
//
//   bounds   the reads the reader asks for lie inside the file and the
//            audio read is at most kAudioReadSize bytes;
//   result   a found frame starts inside the audio read, its header is
//            valid, the length is finite and not negative;
//   views    the same bytes in views cut at any point give a result or
//            none, never a crash, and a view that holds the whole audio
//            read gives the same result as the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "audio/audio_properties.h"
#include "audio/first_frame.h"

namespace {

using namespace id3sift::audio;

[[noreturn]] void fail(const char* property, const std::string& detail) {
  std::fprintf(stderr, "\n*** id3sift audio property violated: %s\n%s\n", property, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

struct Block {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::span<const std::uint8_t> view() const { return {bytes.get(), size}; }
};

Block copy(const std::uint8_t* data, std::uint64_t offset, std::size_t size) {
  Block b{std::make_unique<std::uint8_t[]>(size ? size : 1), size};
  if (size > 0) std::memcpy(b.bytes.get(), data + offset, size);
  return b;
}

std::optional<AudioProperties> readFile(const std::uint8_t* data, std::size_t size,
                                        std::size_t audioLimit) {
  const Block head = copy(data, 0, std::min<std::size_t>(size, 10));
  AudioInput in;
  in.fileSize = size;
  in.audioOffset = id3v2End(head.view());
  const ReadRange a = audioRead(in.audioOffset, size);
  const ReadRange t = tailRead(size);
  if (a.size > kAudioReadSize || (a.size > 0 && a.offset + a.size > size))
    fail("bounds", "an audio read of " + std::to_string(a.size) + " at " +
                       std::to_string(a.offset) + " in " + std::to_string(size));
  if (t.offset + t.size != size || t.size > kAudioTailSize) fail("bounds", "the tail read");
  const Block audio = copy(data, a.offset, std::min(a.size, audioLimit));
  const Block tail = copy(data, t.offset, t.size);
  in.audio = audio.view();
  in.tail = tail.view();
  const auto p = readAudioProperties(in);
  if (p) {
    if (p->frameOffset < in.audioOffset || p->frameOffset >= in.audioOffset + audio.size)
      fail("result", "the first frame at " + std::to_string(p->frameOffset));
    const std::size_t at = static_cast<std::size_t>(p->frameOffset);
    if (!decodeFrameHeader(std::span(data + at, size - at)))
      fail("result", "no valid header at the first frame");
    if (!std::isfinite(p->length) || p->length < 0) fail("result", "the length");
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto whole = readFile(data, size, kAudioReadSize);
  // A short audio read (a cut read) is only ever less information.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{5}, size / 2, size}) {
    const auto cut = readFile(data, size, limit);
    if (limit >= std::min(size, kAudioReadSize) && cut != whole)
      fail("views", "a view holding the whole read changes the result");
  }
  return 0;
}
