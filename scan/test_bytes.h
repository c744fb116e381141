// Test helpers: byte strings written the way the format's examples are.
//
// bytes("'TALB' 00 00 00 09 00 00 03 'My Album'") gives the four bytes TALB,
// the seven bytes 00 00 00 09 00 00 03 and the text My Album. Quoted parts
// are literal text (a quote inside one is written \'); other tokens are
// two-digit hex bytes. FF-padded and repeated runs are built with std::string.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "report/tag_report.h"
#include "scan/scan.h"

namespace id3sift::testing {

inline std::string bytes(std::string_view notation) {
  std::string out;
  for (std::size_t i = 0; i < notation.size();) {
    const char c = notation[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      for (++i; i < notation.size() && notation[i] != '\''; ++i) {
        if (notation[i] == '\\' && i + 1 < notation.size()) ++i;
        out += notation[i];
      }
      ++i;
    } else {
      if (i + 2 > notation.size()) throw std::invalid_argument("odd hex digit");
      out += static_cast<char>(std::stoi(std::string(notation.substr(i, 2)), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

// An ID3v2.4 tag as ffmpeg writes it: title, artist, album, date, encoder
// and two user texts (Software and comment), in the notation of bytes().
inline constexpr std::string_view kTypicalTag =
    "'ID3' 04 00 00 00 00 01 00"
    "'TIT2' 00 00 00 08 00 00 03 'My Song'"
    "'TPE1' 00 00 00 09 00 00 03 'The Band'"
    "'TALB' 00 00 00 08 00 00 03 'Best Of'"
    "'TDRC' 00 00 00 05 00 00 03 '2019'"
    "'TSSE' 00 00 00 0E 00 00 03 'Lavf58.29.100'"
    "'TXXX' 00 00 00 17 00 00 03 'Software' 00 'Lavf58.29.100'"
    "'TXXX' 00 00 00 14 00 00 03 'comment' 00 'hello world'";

// The report lines, after the heading, of a file with no frame at all (an
// empty file reads as 0xFF content bytes, so every placeholder shows).
inline constexpr std::string_view kNoFrameReportLines =
    "(Date)   TYER = noDate\n"
    "(Album)  TALB = noAlbum\n"
    "(Title)  TIT2 = noTitle\n"
    "(Artist) TPE1 = noArtist\n"
    "(TSSE)   TSSE = noTSSE\n"
    "(APIC)   APIC = noAPIC\n"
    "\n";

// The state after scanning `file` (end of input reads as 0xFF).
inline scanner::ScanState scanned(std::string_view file) {
  scanner::ScanState state;
  scanner::scanBytes(file, state);
  return state;
}

// The report of `file`, named `path` in its heading.
inline std::string reportOf(std::string_view file, std::string_view path = "f.mp3") {
  scanner::ScanState state;
  scanner::scanBytes(file, state);
  io::StringOutput out;
  report::printReport(path, state, out);
  return out.text();
}

}  // namespace id3sift::testing
