// The search for a stream's first MPEG audio frame, as careful readers do.
//
// findFirstFrame looks at each 0xFF byte of the first kSearchWindow bytes
// of `view` (the bytes from the end of the ID3v2 tag) for a valid frame
// header. A candidate is taken at once when a Xing, Info or VBRI header in
// it vouches for it, or when three more valid headers follow it, each
// where the one before it ends. Failing that, the first candidate whose
// next header is valid is taken, marked sketchy. A header that would lie
// past the view is not there: a frame with no successor in the bytes given
// (the last frame of a file, or a stray 0xFF in a tag's tail) does not count.
// The view holds kAudioReadSize bytes (fewer at the end of the file), so a
// candidate inside the window always has room for its successors.
//
// In: the view and the bytes of the file from the view's start to its end
// (for a VBRI seek table, which must be in the file but is not read).
// Cost: bounded: at most kSearchWindow candidates, each a few header
// decodes and under 200 bytes of VBR header. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "audio/frame_header.h"
#include "audio/vbr_headers.h"

namespace id3sift::audio {

inline constexpr std::size_t kAudioReadSize = 20480;
// A candidate and its three successors: three frames of the longest kind
// and a header.
inline constexpr std::size_t kChainRoom = 3 * kMaxFrameLength + 4;
inline constexpr std::size_t kSearchWindow = kAudioReadSize - kChainRoom;

struct FirstFrame {
  std::size_t offset = 0;  // in the view
  FrameHeader header;
  std::optional<VbrHeader> vbr;
  bool sketchy = false;  // no VBR header, fewer than four headers in a row

  bool operator==(const FirstFrame&) const = default;
};

std::optional<FirstFrame> findFirstFrame(std::span<const std::uint8_t> view,
                                         std::uint64_t bytesToEnd);

}  // namespace id3sift::audio
