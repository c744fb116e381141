// The audio properties of an MP3 file: what python3-mutagen's
// mutagen.mp3.MP3(path).info gives (the MPEG version and layer, the channel
// mode, the sample rate, the bitrate and its mode, the length, the encoder
// and its settings, ReplayGain), and beyond it the encoder delay and
// padding, the frame count and which header gave them. They come from the
// stream's first MPEG audio frame, found after the ID3v2 tag, and from a
// Xing, Info or VBRI header and the LAME tag inside it; a stream without
// such a header takes its length from its bytes and bitrate (ID3v1 and
// APEv2 at the end are not audio). Tag::audio() gives them (tag.h).
//
// An AudioProperties is an immutable value: copies share their contents,
// and one object may be read from any number of threads.
//
// Growth: AudioProperties is one pointer to its contents, read through
// accessors, so what later versions read (new accessors) keeps its size and
// layout. Its enumerations are fixed numbers; new values go at their end.
#ifndef ID3SIFT_AUDIO_H_
#define ID3SIFT_AUDIO_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "id3sift/export.h"

namespace id3sift {

namespace lib {
struct AudioAccess;
struct AudioContents;  // the library's own
}

class ID3SIFT_EXPORT AudioProperties {
 public:
  enum class Mode : int { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };
  enum class BitrateMode : int { Unknown = 0, Cbr = 1, Vbr = 2, Abr = 3 };
  // The header in the first frame that gave the frame count, if any.
  enum class Header : int { None = 0, Xing = 1, Info = 2, Vbri = 3 };

  // Empty properties: MPEG-1 layer III, stereo, every number 0.
  AudioProperties();
  AudioProperties(const AudioProperties&) noexcept;
  AudioProperties(AudioProperties&&) noexcept;
  AudioProperties& operator=(const AudioProperties&) noexcept;
  AudioProperties& operator=(AudioProperties&&) noexcept;
  ~AudioProperties();

  // The MPEG version: 1, 2 or 2.5.
  double version() const noexcept;
  // 1, 2 or 3.
  int layer() const noexcept;
  Mode mode() const noexcept;
  // "stereo", "joint stereo", "dual channel" or "mono", as jsonl gives it.
  std::string_view modeName() const noexcept;
  // 1 for mono, else 2.
  int channels() const noexcept;
  // Hz.
  int sampleRate() const noexcept;
  // Bits a second: over the whole stream when a header gives its frames
  // and bytes, else the first frame's.
  int bitrate() const noexcept;
  BitrateMode bitrateMode() const noexcept;
  // "CBR", "VBR", "ABR" or "unknown".
  std::string_view bitrateModeName() const noexcept;
  // Seconds: the header's frames less the LAME encoder delay and padding,
  // or the audio bytes over the bitrate.
  double length() const noexcept;
  // "LAME 3.100.0+", "FhG" or empty.
  const std::string& encoderInfo() const noexcept;
  // What the LAME tag says of the options ("-V 2", "-b 128", "--abr 160",
  // "--preset standard") or empty.
  const std::string& encoderSettings() const noexcept;
  // ReplayGain from the LAME tag: gains in dB, the peak with 1 as full
  // scale; each when it holds one.
  std::optional<double> trackGain() const noexcept;
  std::optional<double> trackPeak() const noexcept;
  std::optional<double> albumGain() const noexcept;
  // No header vouches for the first frame and fewer than four frames
  // follow one another from it.
  bool sketchy() const noexcept;
  // Samples, from a LAME tag (the delay from a VBRI header too).
  std::optional<int> encoderDelay() const noexcept;
  std::optional<int> encoderPadding() const noexcept;
  // The audio frames a Xing, Info or VBRI header counts.
  std::optional<std::uint64_t> frames() const noexcept;
  Header header() const noexcept;
  // "Xing", "Info", "VBRI" or "none".
  std::string_view headerName() const noexcept;

 private:
  friend struct lib::AudioAccess;
  explicit AudioProperties(std::shared_ptr<const lib::AudioContents> contents) noexcept;
  std::shared_ptr<const lib::AudioContents> contents_;
};

ID3SIFT_EXPORT bool operator==(const AudioProperties& a, const AudioProperties& b) noexcept;
inline bool operator!=(const AudioProperties& a, const AudioProperties& b) noexcept {
  return !(a == b);
}

}  // namespace id3sift

#endif  // ID3SIFT_AUDIO_H_
