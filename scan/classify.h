// Byte classes: what the scan does with each byte value.
//
//   Blank   0x00, 0x08..0x0D  tested for a frame ID, offered to no capture rule
//   Control 0x01..0x07, 0x0E..0x1F  only recorded
//   Content 0x20..0xFF        offered to the capture rules, then tested
//
// The control test is defined through the octal table: a byte is a control
// byte when it equals the base-8 reading of the decimal text of one of the
// table's first 32 entries. That reading gives back the entry's own index, so
// the test holds for 0x01..0x1F; the class table is worked out from it once,
// at compile time, and classifyByte is a single table look-up.
#pragma once

#include <array>
#include <cstdint>

#include "scan/scan_state.h"

namespace id3sift::scanner {

enum class ByteClass : std::uint8_t { Content, Blank, Control };

// Entry j holds j's octal numeral read as a decimal number (8 -> 10,
// 255 -> 377). Filled for all 256 entries.
constexpr OctalTable Octal() {
  OctalTable table{};
  for (int j = 0; j < 256; ++j) {
    table[static_cast<std::size_t>(j)] = 100 * (j / 64) + 10 * (j / 8 % 8) + j % 8;
  }
  return table;
}

constexpr bool isAsciiDigit(std::uint8_t b) { return static_cast<unsigned>(b - 0x30) <= 9; }
constexpr bool isPrintableAscii(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }
constexpr bool isLetter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
constexpr bool isBlankByte(std::uint8_t b) { return b == 0x00 || (b >= 0x08 && b <= 0x0D); }

namespace detail {

// Reads the decimal digits of `decimal` as a base-8 numeral (the digits of
// the table's entries are all below 8).
constexpr int readDecimalTextInBase8(std::int32_t decimal) {
  int value = 0;
  int place = 1;
  for (std::int32_t rest = decimal; rest > 0; rest /= 10) {
    value += (rest % 10) * place;
    place *= 8;
  }
  return value;
}

constexpr bool isControlByOctalTable(std::uint8_t b, const OctalTable& table) {
  bool control = false;
  for (std::size_t k = 0; k < 32; ++k) {
    int n = readDecimalTextInBase8(table[k]);
    if (!isAsciiDigit(b) && static_cast<std::int8_t>(n & 0xFF) == static_cast<int>(b)) {
      control = true;
    }
  }
  return control;
}

constexpr std::array<ByteClass, 256> buildClassTable() {
  std::array<ByteClass, 256> classes{};
  const OctalTable table = Octal();
  for (int v = 0; v < 256; ++v) {
    auto b = static_cast<std::uint8_t>(v);
    classes[static_cast<std::size_t>(v)] = isBlankByte(b)                    ? ByteClass::Blank
                                           : isControlByOctalTable(b, table) ? ByteClass::Control
                                                                             : ByteClass::Content;
  }
  return classes;
}

inline constexpr std::array<ByteClass, 256> kClassTable = buildClassTable();

}  // namespace detail

constexpr ByteClass classifyByte(std::uint8_t b) { return detail::kClassTable[b]; }

}  // namespace id3sift::scanner
