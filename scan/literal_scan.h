// The reference scanner, for tests and fuzzing only.
//
// It follows the scan rules step by step, as plainly as they can be written:
// eight marker strings, every capture rule run on every content byte, the
// control test made through the octal table with decimal text and a base-8
// read, and the TXXX slot found by copying and searching the whole raw text
// on every byte (quadratic: keep its inputs small or few). The fast scanner
// must agree with it on every input; literalReport does the same for the
// report.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "scan/scan_state.h"

namespace id3sift::scanner::literal {

struct LiteralState {
  std::string pendingText;
  std::string rawText;
  std::array<std::uint8_t, kWindowSize> window{};
  std::string valueTDRC, valueTALB, valueTIT2, valueTPE1, valueTYER, valueTXXX, valueTSSE,
      valueAPIC;
  std::string markerTDRC, markerTALB, markerTIT2, markerTPE1, markerTYER, markerTXXX, markerTSSE,
      markerAPIC;
  std::array<std::string, kUserTextSlotCount> userTextSlots;
  bool notSeenTALB = false, notSeenTIT2 = false, notSeenTPE1 = false, notSeenTSSE = false,
       notSeenAPIC = false, notSeenTYER = false;
  std::unique_ptr<std::int32_t[]> octalTable;
  std::int32_t userTextCount = 0;
};

// Scans `file` as a stream whose reads give -1 past its end.
void literalScan(std::string_view file, LiteralState& state);

// The class of byte b by the octal-table control test.
enum class LiteralClass { Content, Blank, Control };
LiteralClass literalClassify(std::uint8_t b, const std::int32_t* octalTable);

std::string literalStripNuls(std::string text);

// The whole report as standard output would receive it.
std::string literalReport(std::string_view path, const LiteralState& state);

// Empty when `fast` holds what `literal` holds; else a description of the
// first difference. pendingText is compared except while TXXX is open, where
// the reference leaves its copy of the raw text (which nothing reads).
std::string compareStates(const ScanState& fast, const LiteralState& literal);

}  // namespace id3sift::scanner::literal
