// MPEG audio frame headers: the 4 bytes that start every frame.
//
// decodeFrameHeader reads MPEG-1, MPEG-2 and MPEG-2.5 headers of layers I,
// II and III and gives the bitrate, the sample rate, the channel mode, the
// frame's length in bytes and its samples. A header is valid when its 11
// sync bits are set and its version, layer, bitrate index and sample rate
// index are not reserved; the free-format bitrate (index 0) is not valid,
// since its frame length cannot be known from the header. The emphasis
// and CRC bits are not checked (readers accept any).
//
// In: at least 4 bytes (fewer gives no header). Out: the header or nothing.
// Cost: constant. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace id3sift::audio {

enum class MpegVersion : std::uint8_t { Mpeg1, Mpeg2, Mpeg25 };
enum class ChannelMode : std::uint8_t { Stereo, JointStereo, DualChannel, Mono };

struct FrameHeader {
  MpegVersion version = MpegVersion::Mpeg1;
  int layer = 3;                  // 1, 2 or 3
  bool protectedByCrc = false;    // a 16-bit CRC follows the header
  std::uint32_t bitrate = 0;      // bits a second
  std::uint32_t sampleRate = 0;   // Hz
  bool padding = false;
  ChannelMode mode = ChannelMode::Stereo;
  std::uint32_t frameLength = 0;  // bytes, the header included
  std::uint32_t samplesPerFrame = 0;

  int channels() const { return mode == ChannelMode::Mono ? 1 : 2; }
  bool operator==(const FrameHeader&) const = default;
};

// The longest frame any valid header describes (MPEG-2.5 layer II,
// 160 kbit/s at 8 kHz, padded).
inline constexpr std::size_t kMaxFrameLength = 2881;

std::optional<FrameHeader> decodeFrameHeader(std::span<const std::uint8_t> bytes);

// Bytes of layer III side information after the header (and its CRC, which
// the VBR headers' fixed offsets ignore): 32 or 17 at MPEG-1 (stereo or
// mono), 17 or 9 at MPEG-2 and 2.5.
std::size_t sideInfoSize(const FrameHeader& header);

// 1, 2 or 2.5.
double versionNumber(MpegVersion version);

}  // namespace id3sift::audio
