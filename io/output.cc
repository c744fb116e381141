/*
 * Turns values and numbers into buffered bytes and passes the buffer to deliver() when flushed.
 */
#include "io/output.h"

#include <cstdint>

namespace id3sift::io {

void Output::writeValue(std::string_view bytes) {
  if (!showControls_) {
    write(bytes);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    const bool actedOn = (b >= 0x01 && b <= 0x1F && b != '\t') || b == 0x7F;
    if (!actedOn) continue;
    write(bytes.substr(start, i - start));
    // ESC, 0x1B, plus 0x40 is 0x5B, so it shows as ^[.
    const char caret[2] = {'^', b == 0x7F ? '?' : static_cast<char>(b + 0x40)};
    write(std::string_view(caret, 2));
    start = i + 1;
  }
  write(bytes.substr(start));
}

void Output::writeNumber(unsigned number) {
  // Ten places hold 4294967295, the largest 32-bit value.
  char digits[10];
  std::size_t n = 0;
  // The test comes last so that 0 still gives one digit.
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  write(std::string_view(digits + sizeof digits - n, n));
}

bool Output::flush() {
  if (!buffer_.empty()) {
    if (!failed_ && !deliver(buffer_)) failed_ = true;
    // Dropped even after a failure, so refused bytes are not sent later.
    buffer_.clear();
  }
  return !failed_;
}

}  // namespace id3sift::io
