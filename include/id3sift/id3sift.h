// libid3sift: the main ID3v2 frames of MP3 files, found by a byte scan of
// each file's first 16384 bytes, exactly as the id3sift program reports
// them (Tags, scan, scanFile); the tag read by its structure, as
// `id3sift-batch --parse` reads it (Tag, readTag, parseTag); and whole
// trees on all CPUs, as id3sift-batch walks them (scanTree).
//
// Everything here is plain values and functions. Every function may be
// called from any number of threads at once: each call works on its own
// state, and nothing is shared between calls. A Tags is an ordinary value;
// as with any standard container, one object may be read from several
// threads, but not read and written at the same time.
//
// Every text is raw bytes from the file. Nothing is converted: UTF-16,
// ISO-8859-1 and UTF-8 frame text, NULs and control bytes come out as the
// report would print them to a pipe.
//
// Errors are reported by throwing id3sift::Error (and std::bad_alloc when
// memory runs out); nothing else is thrown, but for what a scanTree
// visitor throws, which scanTree lets through.
//
// The header needs C++17 or later.
#ifndef ID3SIFT_ID3SIFT_H_
#define ID3SIFT_ID3SIFT_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// The error of a file that cannot be scanned, or of a walk that cannot go
// on.
//
// what() is the reason id3sift gives: "Unable to open file" (the path
// cannot be opened, or names a directory) or "Unable to read file" (a read
// failed); for scanTree, the message id3sift-batch prints before it exits
// 2. errorNumber() is the errno that caused it (EISDIR for a directory),
// path() the path it concerns. Copying never throws.
class ID3SIFT_EXPORT Error : public std::runtime_error {
 public:
  Error(const std::string& reason, std::string path, int errorNumber);
  Error(const Error&) noexcept;
  Error& operator=(const Error&) noexcept;
  ~Error() override;

  // The path the failure concerns: the one given to scanFile or readTag;
  // for scanTree the index's, or empty.
  const std::string& path() const noexcept;
  // The errno of the failure, 0 when there was none.
  int errorNumber() const noexcept;

 private:
  std::shared_ptr<const std::string> path_;
  int errorNumber_;
};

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

// The tag of a file read by its structure, as `id3sift-batch --parse`
// reads it: the first ID3v2 tag at the start (2.2, 2.3 or 2.4), frame by
// frame, and the ID3v1 tag in the last 128 bytes. Where the format leaves a
// choice it reads as python3-mutagen's ID3(translate=False) does.
struct Tag {
  // A text of the tag: UTF-8, decoded from the frame's declared encoding;
  // with `raw` set, the bytes that did not decode in it (--parse shows them
  // as "base64:" and their standard base64).
  struct Value {
    std::string text;
    bool raw = false;
  };

  struct Frame {
    enum class Kind {
      Text,     // T*** (TXXX too), COMM, USLT: `values`
      Url,      // W*** (WXXX too): `url`
      Picture,  // APIC (2.2 PIC): `mime`, `pictureType`, `description`, `size`
      Other,    // any other frame, or one that could not be read: `size`
    };
    // "TIT2", "WOAR", "TXXX:desc", "WXXX:desc", "COMM:desc:lang",
    // "USLT:desc:lang", "APIC:desc", ...: a 2.2 frame under its 2.3 name.
    // UTF-8.
    std::string key;
    Kind kind = Kind::Other;
    std::vector<Value> values;  // one per value (2.4 splits at terminators)
    Value url;
    std::string mime;  // ISO-8859-1, decoded to UTF-8
    int pictureType = 0;
    Value description;
    std::uint64_t size = 0;   // Picture: its picture bytes (never read); Other: its data bytes
    bool encrypted = false;   // Other: the frame is encrypted (not decrypted)
    bool unreadable = false;  // Other: bad compressed data, an unknown encoding, too large
  };

  // ID3v1 (ID3v1.1 when track > 0): texts decoded from ISO-8859-1, cut at
  // their first NUL, trailing spaces dropped.
  struct Id3v1 {
    std::string title, artist, album, year, comment;
    int track = 0;
    int genre = 255;
  };

  // "2.4.0" for an ID3v2.4.0 tag; empty when the file has no ID3v2 tag.
  std::string version;
  // The frames in tag order, one per key: when a key occurs twice, the
  // later frame counts, at its own place.
  std::vector<Frame> frames;
  std::optional<Id3v1> v1;
};

inline bool operator==(const Tag::Value& a, const Tag::Value& b) {
  return a.text == b.text && a.raw == b.raw;
}
inline bool operator!=(const Tag::Value& a, const Tag::Value& b) { return !(a == b); }
inline bool operator==(const Tag::Frame& a, const Tag::Frame& b) {
  return a.key == b.key && a.kind == b.kind && a.values == b.values && a.url == b.url &&
         a.mime == b.mime && a.pictureType == b.pictureType && a.description == b.description &&
         a.size == b.size && a.encrypted == b.encrypted && a.unreadable == b.unreadable;
}
inline bool operator!=(const Tag::Frame& a, const Tag::Frame& b) { return !(a == b); }
inline bool operator==(const Tag::Id3v1& a, const Tag::Id3v1& b) {
  return a.title == b.title && a.artist == b.artist && a.album == b.album && a.year == b.year &&
         a.comment == b.comment && a.track == b.track && a.genre == b.genre;
}
inline bool operator!=(const Tag::Id3v1& a, const Tag::Id3v1& b) { return !(a == b); }
inline bool operator==(const Tag& a, const Tag& b) {
  return a.version == b.version && a.frames == b.frames && a.v1 == b.v1;
}
inline bool operator!=(const Tag& a, const Tag& b) { return !(a == b); }

// The tag of the file at `path`, read by its structure. A regular file is
// read where the tag is: its first bytes, the frames it reads (text, URL
// and comment frames whole, a picture's fields but not its bytes, only the
// headers of the others) and its last 128 bytes. Anything else that opens
// (a FIFO, a device) is read forward, at most 64 MiB, and has no ID3v1.
// A file without a tag is no error: its Tag is empty.
// Throws Error like scanFile: "Unable to open file" (also for a directory,
// EISDIR, and a path with a NUL byte, EINVAL), "Unable to read file".
// Cost: memory and work linear in the tag; a frame is read into memory
// only up to 16 MiB (a larger one is `unreadable`).
ID3SIFT_EXPORT Tag readTag(const std::string& path);
inline Tag readTag(const char* path) { return readTag(std::string(path)); }
inline Tag readTag(const std::filesystem::path& path) { return readTag(path.native()); }

// The tag of a byte string, as if it were a whole file (its ID3v1 tag is
// looked for in its last 128 bytes). It never fails.
// Cost: linear in the tag.
ID3SIFT_EXPORT Tag parseTag(std::string_view bytes);

// The same file as one line of `id3sift-batch --parse -f jsonl`, newline
// included:
//   {"path":P,"version":"2.4.0","frames":{KEY:VALUE,...},"v1":{...}}
// Cost: linear in the tag.
ID3SIFT_EXPORT std::string formatJsonLine(std::string_view path, const Tag& tag);

// How scanTree walks, as id3sift-batch's options do.
struct TreeOptions {
  // Threads that scan besides the caller's: 0 for as many as the CPUs this
  // process may run on; 1 for none, everything on the calling thread (-j).
  // At most 1024.
  unsigned jobs = 0;
  bool allFiles = false;  // every regular file, not only names ending in .mp3 (-a)
  bool hidden = false;    // names that begin with "." too (--hidden)
  bool follow = false;    // symbolic links to directories too (-L)
  bool parse = false;     // read each tag by its structure (--parse): TreeEntry::tag
  // The library index file (--index), made when it does not exist: files
  // unchanged since they were indexed are not read again. Empty for none.
  // A scan and a parse keep rows of their own in the same file.
  std::string index;
};

// One file met by scanTree, or one failure at its place.
struct TreeEntry {
  // As id3sift-batch names it: a PATH as given, and what the walk found
  // below it joined with "/".
  std::string path;
  // The scan, when the file was scanned (not with TreeOptions::parse).
  std::optional<Tags> tags;
  // The tag read by its structure, with TreeOptions::parse.
  std::optional<Tag> tag;
  // When the file or directory could not be read, neither is set: `error`
  // is "Unable to open file", "Unable to read file", "Unable to read
  // directory", "File system loop detected" or "Dangling symbolic link",
  // and `reason` the system's text (strerror) or the loop's, as in the
  // error record of id3sift-batch -f jsonl.
  std::string error;
  std::string reason;
};

// The entry's line of `id3sift-batch -f jsonl` (or `--parse -f jsonl`),
// newline included: the file's record or the error record
// {"path":P,"error":E,"reason":R}.
ID3SIFT_EXPORT std::string formatJsonLine(const TreeEntry& entry);

// id3sift-batch's walk, threads and index: every MP3 file under each of
// `paths` (a file named there is scanned whatever its name), in exactly
// id3sift-batch's order, each given to `visit`.
//
// `visit` runs on the calling thread, one entry after another, in walk
// order, while other threads scan ahead (TreeOptions::jobs). Returning
// false stops the walk promptly: scanTree returns once its threads are
// joined, with nothing left open; with an index, the rows of what was
// scanned are kept and no row of a file not met is deleted. An exception
// thrown by `visit` stops the walk the same way (the index then keeps only
// what it had committed) and propagates from scanTree.
//
// Throws Error for what makes id3sift-batch exit 2, what() being its
// message: an index that cannot be used or written, too few file
// descriptors, a tree deeper than the open-file limit allows (EMFILE).
// Files and directories that cannot be read are entries, not exceptions.
// Nothing is visited for an empty `paths`.
// Cost: id3sift-batch's; the memory of entries scanned ahead but not yet
// visited is bounded (some MiB), so a slow `visit` holds the threads back.
// Walks on several threads at once work, but share the process's open-file
// limit, which each sizes its use by as if it were alone.
ID3SIFT_EXPORT void scanTree(const std::vector<std::string>& paths, const TreeOptions& options,
                             const std::function<bool(const TreeEntry&)>& visit);

// The library's version, "MAJOR.MINOR.PATCH" (the programs have their own
// version line). Any thread, no cost.
ID3SIFT_EXPORT std::string_view version();

}  // namespace id3sift

#endif  // ID3SIFT_ID3SIFT_H_
