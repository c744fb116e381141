// Test-only: prints one file's audio properties as a JSON object (or
// "null"), reading it as id3sift-batch does: the first 10 bytes for the
// ID3v2 header, one read at the audio's start, and the tail.
//
// Usage: id3sift_audio_probe FILE...   (one line per file)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_properties.h"

namespace {

using namespace id3sift::audio;

// Fills `into` from `offset`; its size on entry is the count wanted. pread may hand back less than
// asked, so the loop goes on until the buffer is full or the file ends, and a short file shrinks
// the vector instead of failing.
bool readAt(int fd, std::uint64_t offset, std::vector<std::uint8_t>& into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = pread(fd, into.data() + done, into.size() - done,
                            static_cast<off_t>(offset + done));
    // An interrupted read has delivered nothing, so the same range is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  into.resize(done);
  return true;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Without the cast a byte from 0x80 up is negative where char is signed, and would be printed
    // as eight hex digits.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number(double value) {
  char text[32];
  // 17 significant digits are enough to read the same double back; 0.1 prints as
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

template <typename T>
std::string optional(const std::optional<T>& value) {
  if (!value) return "null";
  // std::to_string would cut a gain or peak to six decimals.
  if constexpr (std::is_floating_point_v<T>)
    return number(*value);
  else
    return std::to_string(*value);
}

std::string json(const AudioProperties& p) {
  std::string out = "{";
  out += "\"version\": " + number(versionNumber(p.version));
  out += ", \"layer\": " + std::to_string(p.layer);
  out += ", \"mode\": " + quoted(modeName(p.mode));
  out += ", \"channels\": " + std::to_string(p.channels);
  out += ", \"sample_rate\": " + std::to_string(p.sampleRate);
  out += ", \"bitrate\": " + std::to_string(p.bitrate);
  out += ", \"bitrate_mode\": " + quoted(bitrateModeName(p.bitrateMode));
  out += ", \"length\": " + number(p.length);
  out += ", \"encoder_info\": " + quoted(p.encoderInfo);
  out += ", \"encoder_settings\": " + quoted(p.encoderSettings);
  out += ", \"track_gain\": " + optional(p.trackGain);
  out += ", \"track_peak\": " + optional(p.trackPeak);
  out += ", \"album_gain\": " + optional(p.albumGain);
  // The std::string is needed because two char pointers can't be added.
  out += std::string(", \"sketchy\": ") + (p.sketchy ? "true" : "false");
  out += ", \"encoder_delay\": " + optional(p.encoderDelay);
  out += ", \"encoder_padding\": " + optional(p.encoderPadding);
  out += ", \"frames\": " + optional(p.frames);
  out += ", \"header\": " + quoted(headerName(p.header));
  out += ", \"frame_offset\": " + std::to_string(p.frameOffset);
  return out + "}";
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A file that can't be opened gets a message on stderr and no line on stdout; the others are
    // still handled, and the exit status ends as 1.
    if (fd < 0 || fstat(fd, &st) != 0) {
      std::perror(argv[i]);
      if (fd >= 0) close(fd);
      status = 1;
      continue;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::vector<std::uint8_t> head(10), audio, tail;
    // With fewer than ten bytes in the file `head` shrinks, and id3v2End then gives 0.
    bool ok = readAt(fd, 0, head);
    AudioInput input;
    input.fileSize = size;
    input.audioOffset = id3v2End(head);
    const ReadRange a = audioRead(input.audioOffset, size), t = tailRead(size);
    audio.resize(a.size);
    tail.resize(t.size);
    ok = ok && readAt(fd, a.offset, audio) && readAt(fd, t.offset, tail);
    close(fd);
    if (!ok) {
      std::perror(argv[i]);
      status = 1;
      continue;
    }
    // The spans are set only now because readAt may have shrunk the vectors, and both vectors must
    // outlive the call below.
    input.audio = audio;
    input.tail = tail;
    const auto props = readAudioProperties(input);
    std::printf("%s\n", props ? json(*props).c_str() : "null");
  }
  return status;
}
