// Test helpers: ID3v2 tags and frames built from their parts, so each test
// shows the bytes that matter and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace id3sift::tag::testing {

using namespace std::string_literals;

inline std::string syncsafe(std::uint32_t n) {
  return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
          static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
}

inline std::string plain(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// A tag header of version 2.`major` and the frames (or any bytes) after it.
inline std::string tag(int major, std::string_view body, std::uint8_t flags = 0) {
  return "ID3"s + static_cast<char>(major) + '\0' + static_cast<char>(flags) +
         syncsafe(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

inline std::string frame22(std::string_view id, std::string_view data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  return std::string(id) + plain(n).substr(1) + std::string(data);
}

inline std::string frame23(std::string_view id, std::string_view data, std::uint8_t flags = 0) {
  return std::string(id) + plain(static_cast<std::uint32_t>(data.size())) + '\0' +
         static_cast<char>(flags) + std::string(data);
}

inline std::string frame24(std::string_view id, std::string_view data, std::uint8_t flags = 0) {
  return std::string(id) + syncsafe(static_cast<std::uint32_t>(data.size())) + '\0' +
         static_cast<char>(flags) + std::string(data);
}

// A 2.4 frame whose size is written as a plain integer (a known writer bug).
inline std::string frame24Plain(std::string_view id, std::string_view data) {
  return std::string(id) + plain(static_cast<std::uint32_t>(data.size())) + "\0\0"s +
         std::string(data);
}

// Some audio after the tag: four MPEG-1 layer III frames (128 kbit/s,
// 44.1 kHz, stereo, 417 bytes each) of silence, which the audio
// reader takes without a doubt: 0.10425 s.
inline std::string audio() {
  std::string frame(417, '\0');
  frame.replace(0, 3, "\xFF\xFB\x90");
  std::string frames;
  for (int i = 0; i < 4; ++i) frames += frame;
  return frames;
}

}  // namespace id3sift::tag::testing
