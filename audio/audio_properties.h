// The audio properties of an MP3 file from two small reads: the stream's
// first frame and its VBR header, and the file's tail.
//
// The caller reads (1) the ID3v2 header it already has, whose end
// (id3v2End) is where the audio starts; (2) audioRead(): at most
// kAudioReadSize bytes at that offset; (3) tailRead(): the file's last
// kAudioTailSize bytes (fewer in a small file), which hold ID3v1 and an
// APEv2 footer. readAudioProperties then finds the first frame
// (audio/first_frame.h) and derives what python3-mutagen's MP3 info gives:
// the length and bitrate from a Xing/Info or VBRI frame count (less the
// LAME encoder delay and padding), else from the audio bytes and the
// header's bitrate. ID3v1 and APEv2 at the end are not audio. No frame
// walk: nothing past the first frame's three successors is looked at.
//
// In: byte views, possibly short or empty. Out: the properties, or nothing
// when no MPEG audio frame is found. Cost: bounded by kAudioReadSize.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/frame_header.h"

namespace id3sift::audio {

inline constexpr std::size_t kAudioTailSize = 160;  // ID3v1 and an APEv2 footer

enum class BitrateMode : std::uint8_t { Unknown, Cbr, Vbr, Abr };
enum class HeaderKind : std::uint8_t { None, Xing, Info, Vbri };

struct AudioInput {
  std::span<const std::uint8_t> audio;  // the bytes read at audioOffset
  std::uint64_t audioOffset = 0;        // the end of the ID3v2 tag, 0 without one
  std::uint64_t fileSize = 0;
  std::span<const std::uint8_t> tail;   // the file's last bytes
};

struct AudioProperties {
  MpegVersion version = MpegVersion::Mpeg1;  // versionNumber() gives 1, 2 or 2.5
  int layer = 3;
  ChannelMode mode = ChannelMode::Stereo;
  int channels = 2;
  std::uint32_t sampleRate = 0;  // Hz
  std::uint32_t bitrate = 0;     // bits a second
  BitrateMode bitrateMode = BitrateMode::Unknown;
  double length = 0;             // seconds
  std::string encoderInfo;       // "LAME 3.100.0+", "FhG" or empty
  std::string encoderSettings;   // "-V 2" or empty
  std::optional<double> trackGain, trackPeak, albumGain;
  bool sketchy = false;          // no header vouches for the frame
  // Beyond the reference reader:
  std::optional<std::uint32_t> encoderDelay, encoderPadding;  // samples
  std::optional<std::uint32_t> frames;                        // from the VBR header
  HeaderKind header = HeaderKind::None;
  std::uint64_t frameOffset = 0;  // of the first frame in the file

  bool operator==(const AudioProperties&) const = default;
};

struct ReadRange {
  std::uint64_t offset = 0;
  std::size_t size = 0;
};

// Where the audio starts: after the ID3v2 tag whose header `first` begins
// with (and its 2.4 footer); 0 when `first` starts no ID3v2 tag.
std::uint64_t id3v2End(std::span<const std::uint8_t> first);
ReadRange audioRead(std::uint64_t audioOffset, std::uint64_t fileSize);
ReadRange tailRead(std::uint64_t fileSize);

std::optional<AudioProperties> readAudioProperties(const AudioInput& input);

const char* modeName(ChannelMode mode);           // "stereo", "joint stereo", ...
const char* bitrateModeName(BitrateMode mode);    // "CBR", "VBR", "ABR", "unknown"
const char* headerName(HeaderKind kind);          // "Xing", "Info", "VBRI", "none"

}  // namespace id3sift::audio
