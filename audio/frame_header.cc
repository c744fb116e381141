/*
 * Decodes the four bytes of an MPEG audio frame header and derives the frame's size in bytes and
 * samples. decodeFrameHeader refuses reserved values first, so the table lookups after it stay in
 * range and later divisions by bitrate or sample rate never meet a zero.
 */
#include "audio/frame_header.h"

#include <array>

namespace id3sift::audio {
namespace {

// kbit/s by bitrate index 1..14 (index 0 and 15 are not valid).
constexpr std::array<std::array<std::uint16_t, 14>, 5> kBitrates = {{
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 II, III
}};

// The rows are indexed by MpegVersion's numeric value, so their order must match the enum's.
constexpr std::array<std::array<std::uint32_t, 3>, 3> kSampleRates = {{
    {44100, 48000, 32000},
    {22050, 24000, 16000},
    {11025, 12000, 8000},
}};

}  // namespace

std::optional<FrameHeader> decodeFrameHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const std::uint8_t b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
  if (bytes[0] != 0xFF || (b1 & 0xE0) != 0xE0) return std::nullopt;
  const unsigned versionBits = (b1 >> 3) & 3, layerBits = (b1 >> 1) & 3;
  const unsigned bitrateIndex = b2 >> 4, rateIndex = (b2 >> 2) & 3;
  // Bitrate index 0 would read before a row, 15 and rate index 3 past its end.
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3)
    return std::nullopt;

  FrameHeader h;
  h.version = versionBits == 3 ? MpegVersion::Mpeg1
              : versionBits == 2 ? MpegVersion::Mpeg2
                                 : MpegVersion::Mpeg25;
  h.layer = static_cast<int>(4 - layerBits);
  h.protectedByCrc = (b1 & 1) == 0;
  h.padding = ((b2 >> 1) & 1) != 0;
  // The two bits are cast as they are, so ChannelMode's values must keep the header's order.
  h.mode = static_cast<ChannelMode>(b3 >> 6);
  const bool mpeg1 = h.version == MpegVersion::Mpeg1;
  const std::size_t table = mpeg1 ? static_cast<std::size_t>(h.layer - 1) : (h.layer == 1 ? 3 : 4);
  h.bitrate = kBitrates[table][bitrateIndex - 1] * 1000u;
  h.sampleRate = kSampleRates[static_cast<std::size_t>(h.version)][rateIndex];
  const std::uint32_t pad = h.padding ? 1 : 0;
  if (h.layer == 1) {
    h.samplesPerFrame = 384;
    h.frameLength = (12 * h.bitrate / h.sampleRate + pad) * 4;
  } else if (h.layer == 2 || mpeg1) {
    h.samplesPerFrame = 1152;
    // 128 kbit/s at 44.1 kHz gives 417.96, cut to 417, or 418 with padding.
    h.frameLength = 144 * h.bitrate / h.sampleRate + pad;
  } else {
    h.samplesPerFrame = 576;
    h.frameLength = 72 * h.bitrate / h.sampleRate + pad;
  }
  return h;
}

// These are layer III sizes; the layer itself is not checked.
std::size_t sideInfoSize(const FrameHeader& header) {
  const bool mono = header.mode == ChannelMode::Mono;
  if (header.version == MpegVersion::Mpeg1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

double versionNumber(MpegVersion version) {
  switch (version) {
    case MpegVersion::Mpeg1: return 1.0;
    case MpegVersion::Mpeg2: return 2.0;
    case MpegVersion::Mpeg25: return 2.5;
  }
  return 1.0;
}

}  // namespace id3sift::audio
