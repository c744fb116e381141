// Frame IDs: which are well-formed, which the reference reader knows, and
// the 2.3 name of a 2.2 frame. Pure, any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace id3sift::tag {

// A four-character ID as a number in the IDs' byte order, so that sorted
// tables of IDs are searched by integer compares; 0 for any other length.
constexpr std::uint32_t packedFrameId(std::string_view id) {
  if (id.size() != 4) return 0;
  std::uint32_t packed = 0;
  for (const char c : id) packed = packed << 8 | static_cast<std::uint8_t>(c);
  return packed;
}

// A sorted table of four-character IDs, packed.
template <std::size_t N>
constexpr std::array<std::uint32_t, N> packedFrameIds(const std::array<std::string_view, N>& ids) {
  std::array<std::uint32_t, N> packed{};
  for (std::size_t k = 0; k < N; ++k) packed[k] = packedFrameId(ids[k]);
  return packed;
}

// Whether `id` is in a table that packedFrameIds made from sorted IDs.
template <std::size_t N>
bool inPackedFrameIds(const std::array<std::uint32_t, N>& table, std::string_view id) {
  const std::uint32_t packed = packedFrameId(id);
  return packed != 0 && std::binary_search(table.begin(), table.end(), packed);
}

// Upper-case letters and digits only.
bool validFrameId(std::string_view id);

// The 2.3 and 2.4 frame IDs and the common later ones (iTunes' grouping,
// movement, sort-order and compilation frames, the podcast frames) that the
// reference reader knows: it weighs frame sizes by them (EQUA, which it
// does not know, is not among them). Four characters, exactly.
bool knownFrameId(std::string_view id);

// The four-character ID of a three-character 2.2 ID; the ID itself when it
// has none.
std::string upgradedFrameId(std::string_view id22);

}  // namespace id3sift::tag
