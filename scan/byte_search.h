// Searches of the window for the next byte the scan has to look at.
//
// findContentByte returns the first position in [from, to) that holds a
// content byte (0x20..0xFF); findPatternEnd the first position where a frame
// ID or stop mark may end: its byte passes mayEndPattern and the byte three
// places before passes mayBeginPattern. Both return `to` when there is none. They look at 16 bytes
// per step with SSE2 where the target has it, else at one byte per step, with the same result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace id3sift::scanner {

std::size_t findContentByte(const std::uint8_t* bytes, std::size_t from, std::size_t to);
std::size_t findPatternEnd(const std::uint8_t* bytes, std::size_t from, std::size_t to);

}  // namespace id3sift::scanner
