/*
 * Works out a stream's properties from bytes the caller has read. id3v2End gives the offset that
 * audioRead turns into a range, tailRead gives the range at the file's end, and
 * readAudioProperties takes the views filled from both. It starts from the first frame's header
 * and a length reckoned from the byte count, then lets a VBRI, Xing or Info header replace those
 * figures. No state is kept between calls.
 */
#include "audio/audio_properties.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/first_frame.h"
#include "audio/vbr_headers.h"

namespace id3sift::audio {
namespace {

// APEv2 numbers are little-endian; building them byte by byte works at any alignment and on any
// host.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// Bytes of ID3v1 and APEv2 (footer, items, header) at the file's end.
std::uint64_t tailTagBytes(std::span<const std::uint8_t> tail) {
  std::uint64_t bytes = 0;
  if (tail.size() >= 128 && std::memcmp(tail.data() + tail.size() - 128, "TAG", 3) == 0)
    bytes = 128;
  // The APEv2 footer ends where ID3v1 begins, or at the file's end without one. With both present
  // in a 160-byte tail it starts at index 0.
  if (tail.size() >= bytes + 32) {
    const std::uint8_t* footer = tail.data() + tail.size() - bytes - 32;
    if (std::memcmp(footer, "APETAGEX", 8) == 0) {
      const std::uint64_t size = le32(footer + 12);  // items and footer
      const bool hasHeader = (le32(footer + 20) & 0x80000000u) != 0;
      // The size leaves out the header: a 19-byte item gives 51, and 83 with a header. It is the
      // tag's own claim and may exceed the file, so the caller has to clamp the sum.
      if (size >= 32) bytes += size + (hasHeader ? 32 : 0);
    }
  }
  return bytes;
}

// Rounds half to even, as the reference does.
std::uint32_t roundedBitrate(double bits) {
  // Written as a negation so that NaN gives 0 too.
  if (!(bits > 0)) return 0;
  // The cap keeps the cast defined, since converting a double beyond 32 bits is not.
  return static_cast<std::uint32_t>(std::min(std::nearbyint(bits), 4294967295.0));
}

// Unknown, as for method 0, makes readAudioProperties fall back on the kind of header.
BitrateMode lameMethodMode(std::uint8_t method) {
  switch (method) {
    case 1:
    case 8: return BitrateMode::Cbr;
    case 2:
    case 9: return BitrateMode::Abr;
    case 3:
    case 4:
    case 5:
    case 6: return BitrateMode::Vbr;
    default: return BitrateMode::Unknown;
  }
}

}  // namespace

std::uint64_t id3v2End(std::span<const std::uint8_t> first) {
  if (first.size() < 10 || std::memcmp(first.data(), "ID3", 3) != 0) return 0;
  const std::uint8_t major = first[3];
  if (major == 0xFF || first[4] == 0xFF) return 0;
  std::uint64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    // The size is four bytes of seven bits, so a set top bit means this is no tag. Bytes 0, 0, 7,
    // 104 give 7 * 128 + 104 = 1000, and the audio then starts at 1010.
    if (first[static_cast<std::size_t>(i)] & 0x80) return 0;
    size = (size << 7) | first[static_cast<std::size_t>(i)];
  }
  const bool footer = major == 4 && (first[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

ReadRange audioRead(std::uint64_t audioOffset, std::uint64_t fileSize) {
  // An offset at or past the end gives an empty range; the subtraction below would wrap.
  if (audioOffset >= fileSize) return {audioOffset, 0};
  return {audioOffset, static_cast<std::size_t>(std::min<std::uint64_t>(kAudioReadSize,
                                                                        fileSize - audioOffset))};
}

ReadRange tailRead(std::uint64_t fileSize) {
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kAudioTailSize, fileSize));
  return {fileSize - size, size};
}

std::optional<AudioProperties> readAudioProperties(const AudioInput& input) {
  if (input.audioOffset >= input.fileSize) return std::nullopt;
  const std::uint64_t toEnd = input.fileSize - input.audioOffset;
  auto view = input.audio;
  // Keeps `toEnd` at least as large as the view, which findFirstFrame relies on when it subtracts
  // a position from it.
  if (view.size() > toEnd) view = view.first(static_cast<std::size_t>(toEnd));
  const auto first = findFirstFrame(view, toEnd);
  if (!first) return std::nullopt;

  const FrameHeader& h = first->header;
  AudioProperties p;
  p.version = h.version;
  p.layer = h.layer;
  p.mode = h.mode;
  p.channels = h.channels();
  p.sampleRate = h.sampleRate;
  p.bitrate = h.bitrate;
  p.sketchy = first->sketchy;
  p.frameOffset = input.audioOffset + first->offset;

  const std::uint64_t tags = tailTagBytes(input.tail);
  // A tag size beyond the file puts the end at 0, and max() lifts it to the frame's offset, so the
  // length becomes 0 instead of wrapping.
  const std::uint64_t audioEnd =
      std::max(p.frameOffset, input.fileSize - std::min(tags, input.fileSize));
  // 16680 bytes at 128000 bit/s last 1.0425 seconds. The bitrate is not zero, as decodeFrameHeader
  // refuses index 0.
  const double bytesLength = static_cast<double>(audioEnd - p.frameOffset) * 8.0 / h.bitrate;
  p.length = bytesLength;

  if (!first->vbr) return p;
  const VbrHeader& vbr = *first->vbr;
  p.frames = vbr.frames;
  const double sampleRate = h.sampleRate;

  if (vbr.kind == VbrKind::Vbri) {
    p.header = HeaderKind::Vbri;
    p.bitrateMode = BitrateMode::Vbr;
    p.encoderInfo = "FhG";
    p.encoderDelay = vbr.vbriDelay;
    const std::uint64_t frames = vbr.frames.value_or(0);
    p.length = static_cast<double>(frames * h.samplesPerFrame) / sampleRate;
    // Without frames the length is 0, so the division is skipped and the first frame's bitrate
    // stays.
    if (frames > 0) p.bitrate = roundedBitrate(vbr.bytes.value_or(0) * 8.0 / p.length);
    return p;
  }

  p.header = vbr.kind == VbrKind::Info ? HeaderKind::Info : HeaderKind::Xing;
  const LameTag* lame = vbr.lame ? &*vbr.lame : nullptr;
  // A LAME tag that is not complete still gives the encoder's name and settings, but its method,
  // gains, delay and padding are left unused.
  const bool fields = lame && lame->complete;
  if (vbr.frames) {
    const std::uint64_t frames = *vbr.frames;
    const std::uint64_t samples = frames * h.samplesPerFrame;
    std::uint64_t kept = samples;
    if (fields) {
      const std::uint64_t trimmed = std::uint64_t{lame->delay} + lame->padding;
      // 78 frames of 1152 samples are 89856; less 576 and 1080 that leaves 88200, or 2 seconds at
      // 44.1 kHz. Trimming more than there is gives 0.
      kept = samples > trimmed ? samples - trimmed : 0;
    }
    p.length = static_cast<double>(kept) / sampleRate;
    // The bitrate over the whole stream, the header's frame left out and
    // the delay and padding left in.
    if (frames > 0 && vbr.bytes) {
      const double bytes = *vbr.bytes > h.frameLength ? *vbr.bytes - h.frameLength : 0.0;
      p.bitrate = roundedBitrate(bytes * 8.0 / (static_cast<double>(samples) / sampleRate));
    }
  }

  // The LAME method comes first, so an Info header with method 3 is still VBR. Only when it
  // settles nothing does Info mean CBR, and a Xing header with a quality field VBR.
  p.bitrateMode = fields ? lameMethodMode(lame->method) : BitrateMode::Unknown;
  if (p.bitrateMode == BitrateMode::Unknown) {
    if (vbr.kind == VbrKind::Info)
      p.bitrateMode = BitrateMode::Cbr;
    else if (vbr.quality)
      p.bitrateMode = BitrateMode::Vbr;
  }
  if (lame) {
    p.encoderInfo = lame->encoderInfo;
    p.encoderSettings = lameSettings(*lame, vbr.quality.value_or(0));
  }
  if (fields) {
    p.trackGain = lame->trackGain;
    p.trackPeak = lame->trackPeak;
    p.albumGain = lame->albumGain;
    p.encoderDelay = lame->delay;
    p.encoderPadding = lame->padding;
  }
  return p;
}

const char* modeName(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::Stereo: return "stereo";
    case ChannelMode::JointStereo: return "joint stereo";
    case ChannelMode::DualChannel: return "dual channel";
    case ChannelMode::Mono: return "mono";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new mode lacks a case.
  return "stereo";
}

const char* bitrateModeName(BitrateMode mode) {
  switch (mode) {
    case BitrateMode::Cbr: return "CBR";
    case BitrateMode::Vbr: return "VBR";
    case BitrateMode::Abr: return "ABR";
    case BitrateMode::Unknown: return "unknown";
  }
  return "unknown";
}

const char* headerName(HeaderKind kind) {
  switch (kind) {
    case HeaderKind::Xing: return "Xing";
    case HeaderKind::Info: return "Info";
    case HeaderKind::Vbri: return "VBRI";
    case HeaderKind::None: return "none";
  }
  return "none";
}

}  // namespace id3sift::audio
