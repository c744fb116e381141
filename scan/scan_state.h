// ScanState: the one record that a scan fills and the report reads.
//
// A default-constructed ScanState is ready for scanFile (scan/scan.h), which
// starts the scan itself (octal table, not-seen flags, user-text count).
// Every text is a string of raw bytes; nothing is converted.
//
// Size: about 18 KiB (the 16384-byte window and the 256-entry octal table),
// so one state lives comfortably on the stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace id3sift::scanner {

// The scan looks at no more than the first kWindowSize bytes of a file.
inline constexpr std::size_t kWindowSize = 16384;
// Slots 1..9 hold TXXX frames; slot 0 is never written.
inline constexpr int kUserTextSlotCount = 10;
inline constexpr int kMaxUserTextCount = 10;

using OctalTable = std::array<std::int32_t, 256>;

// The frames whose IDs the scan recognises, and None for "no frame open".
enum class Frame : std::uint8_t { None, TDRC, TYER, TALB, TIT2, TPE1, TSSE, APIC, TXXX };

// A run of bytes of rawText, [begin, end). Empty when begin == end.
struct ByteRange {
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
  bool empty() const { return begin == end; }
};

struct ScanState {
  // Working text of the open frame; every recognised frame ID empties it.
  std::string pendingText;

  // window[i] is the i-th byte of the file, 0xFF past its end. Only the first
  // scannedLength positions are meaningful; they are also rawText.
  std::array<std::uint8_t, kWindowSize> window;
  std::size_t scannedLength = 0;

  std::string valueTDRC;
  std::string valueTALB;
  std::string valueTIT2;
  std::string valueTPE1;
  std::string valueTYER;
  ByteRange valueTXXX;  // the open TXXX frame's bytes, from its ID on
  std::string valueTSSE;
  std::string valueAPIC;

  // The frame markers. Each recognised ID sets its own marker and empties the
  // other seven, so at most one is ever set: they are held as the one open
  // frame, or Frame::None.
  Frame openFrame = Frame::None;

  // Slot k holds the k-th TXXX frame (k = 1..9) as a range of rawText.
  std::array<ByteRange, kUserTextSlotCount> userTextSlots;

  // True until the frame's own capture rule has handled a content byte while
  // the frame was open; while true, the frame shows its placeholder.
  bool notSeenTALB = true;
  bool notSeenTIT2 = true;
  bool notSeenTPE1 = true;
  bool notSeenTSSE = true;
  bool notSeenAPIC = true;
  bool notSeenTYER = true;

  OctalTable octalTable{};
  // TXXX IDs recognised so far, held at kMaxUserTextCount once it gets there.
  std::int32_t userTextCount = 0;
};

// Every byte scanned so far, in order, blank and control bytes included.
inline std::string_view rawText(const ScanState& state) {
  return {reinterpret_cast<const char*>(state.window.data()), state.scannedLength};
}

inline std::string_view bytesOf(const ScanState& state, ByteRange range) {
  return rawText(state).substr(range.begin, range.end - range.begin);
}

// The bytes captured for user-text slot k (0..9); empty for an unused slot.
inline std::string_view userTextSlot(const ScanState& state, int k) {
  return bytesOf(state, state.userTextSlots[static_cast<std::size_t>(k)]);
}

}  // namespace id3sift::scanner
