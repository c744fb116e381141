// The byte scan: the main ID3v2 frames of an MP3 file found by a scan of
// its first 16384 bytes, exactly as the id3sift program reports them
// (Tags, scan, scanFile), and the report and JSON line of them.
//
// Every function may be called from any number of threads at once: each
// call works on its own state. Every text is raw bytes from the file.
// Nothing is converted: UTF-16, ISO-8859-1 and UTF-8 frame text, NULs and
// control bytes come out as the report would print them to a pipe.
//
// Growth: Tags is a plain value whose layout is fixed; it is the scan's
// report, and that report does not change. What the library learns to read
// later comes as new types (see tag.h), not as new fields here.
#ifndef ID3SIFT_SCAN_H_
#define ID3SIFT_SCAN_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "id3sift/error.h"
#include "id3sift/export.h"

namespace id3sift {

// What the report of one file says, as data.
struct Tags {
  // The text after " = " of each frame line of the report, in report
  // order; std::nullopt when the report has no such line. The report's
  // placeholders pass as it prints them: a text frame that the scan found
  // no text for holds a word such as "noArtist" (or "noArtist????"), and
  // TYER may hold "noDate".
  std::optional<std::string> TDRC;
  std::optional<std::string> TYER;
  std::optional<std::string> TALB;
  std::optional<std::string> TIT2;
  std::optional<std::string> TPE1;
  std::optional<std::string> TSSE;
  std::optional<std::string> APIC;

  // One printed "(TXXX)i/nTXXX = text" line.
  struct UserText {
    int slot = 0;      // i, 1..9
    std::string text;  // what follows "TXXX = "
  };
  // The printed user-text lines in order. A slot too short to print is
  // left out, so the slots need not run 1, 2, 3, ...
  std::vector<UserText> userTexts;
  // n of "i/n": the TXXX frame IDs the scan met, 0..10 (10 stands for ten
  // or more). It may be above 0 with no line printed.
  int userTextCount = 0;
};

inline bool operator==(const Tags::UserText& a, const Tags::UserText& b) {
  return a.slot == b.slot && a.text == b.text;
}
inline bool operator!=(const Tags::UserText& a, const Tags::UserText& b) { return !(a == b); }
inline bool operator==(const Tags& a, const Tags& b) {
  return a.TDRC == b.TDRC && a.TYER == b.TYER && a.TALB == b.TALB && a.TIT2 == b.TIT2 &&
         a.TPE1 == b.TPE1 && a.TSSE == b.TSSE && a.APIC == b.APIC &&
         a.userTexts == b.userTexts && a.userTextCount == b.userTextCount;
}
inline bool operator!=(const Tags& a, const Tags& b) { return !(a == b); }

// The tags of a byte string, as if it were the content of a file: only its
// first 16384 bytes count, and a shorter string reads as if 0xFF bytes
// followed it. It never fails.
// Cost: one pass over at most 16 KiB (a few microseconds) and the copies of
// the texts it returns.
ID3SIFT_EXPORT Tags scan(std::string_view bytes);

// The tags of the file at `path`, read as `id3sift PATH` reads it: opened
// read-only (following symbolic links), then read until its first 16384
// bytes or its end. A FIFO or a device is read like a file, so the call
// may block until it has data, as id3sift would.
// Throws Error "Unable to open file" when the file cannot be opened, when
// it is a directory (errorNumber() EISDIR) and when `path` holds a NUL
// byte (EINVAL), which no file name can; "Unable to read file" when a read
// fails. The descriptor is closed before the call returns or throws.
// Cost: one open, at most a few reads, one close; one pass over the bytes.
ID3SIFT_EXPORT Tags scanFile(const std::string& path);
inline Tags scanFile(const char* path) { return scanFile(std::string(path)); }
inline Tags scanFile(const std::filesystem::path& path) { return scanFile(path.native()); }

// The report of the file `path` with these tags: exactly the bytes that
// `id3sift PATH` writes when its standard output is not a terminal,
// heading and closing empty line included. Bytes are written as they are
// (id3sift shows control bytes in caret notation only on a terminal).
// Cost: linear in the texts.
ID3SIFT_EXPORT std::string formatReport(std::string_view path, const Tags& tags);

// The same file as one line of `id3sift-batch -f jsonl`, newline included:
//   {"path":P,"TDRC":...,...,"APIC":...,"TXXX":[...],"TXXXCount":n}
// A frame key is present exactly when the report prints its line; "TXXX"
// and "TXXXCount" when userTextCount > 0. Strings are UTF-8 JSON; a path
// or text that is not valid UTF-8, or that begins with "base64:", is
// written as "base64:" and the standard base64 of its bytes.
// Cost: linear in the texts.
ID3SIFT_EXPORT std::string formatJsonLine(std::string_view path, const Tags& tags);

}  // namespace id3sift

#endif  // ID3SIFT_SCAN_H_
