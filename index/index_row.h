// The rows of the library index, as bytes: pure functions, no SQLite.
//
// A row holds a run of one directory's files (those between two names,
// at most kRowFiles of them), in name order. Each file's entry keeps its
// key and what prints it again without the file, each form once:
// `record`, its JSON Lines record with the path left out ("{...}", which
// SQL's json_extract can read), copied out for JSON Lines, inside
// `element`, the file's object in the row's JSON list (name, key, record,
// and for a report its user texts' slots, or the texts by slot); and
// `data`, what rebuilds the text report and the results as data (report
// lines without the user texts' bytes, which the element holds, or a
// --parse record as the tag codec wrote it). The text report is not kept:
// printing it again costs about what copying it would, and keeping it
// would make every row half as large again to write, read and check.
//
// A row is stored as two values, `entries` (binary) and `files` (the
// JSON list), and a checksum of the row's mode, directory, first name and
// both values: a row whose checksum fails, or whose bytes do not decode,
// is damaged and never used.
//
// Cost: linear in the row's bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_lines.h"
#include "walk/file_key.h"

namespace id3sift::index {

// Report runs and --parse runs keep rows of their own; a run in one mode
// neither reads nor deletes the other's rows.
enum class IndexMode { Report, Parse };

inline constexpr std::size_t kRowFiles = 64;
// A row is closed past this many bytes, so that it fits on one page of
// the table (64 KiB pages keep up to some 16 KiB of a row on the page).
inline constexpr std::size_t kRowBytes = 15 * 1024;

// A file's entry: views into the row it was read from, or into a NewEntry.
struct FileEntry {
  std::string_view name;
  walk::FileKey key;
  std::string_view data;
  std::string_view element;
  std::size_t recordAt = 0;  // record = element.substr(recordAt, recordSize)
  std::size_t recordSize = 0;
  std::string_view record() const { return element.substr(recordAt, recordSize); }
  // The user texts by slot kept beside the record, as
  // index/user_text_json.h writes them; empty when the record gives them.
  std::string_view userTexts() const;
};

// A file's entry made from a scan (which owns its bytes).
struct NewEntry {
  std::string name;
  walk::FileKey key;
  std::string data, element;
  std::size_t recordAt = 0, recordSize = 0;
  FileEntry view() const { return {name, key, data, element, recordAt, recordSize}; }
  std::string_view record() const { return view().record(); }
};

// Makes `entry.element` in three steps: its name and key, up to where
// the record goes ({"name":...,"dev":...,...,"record":); the record,
// from the JSON Lines line printed for the path "" ({"path":"","a":1}\n
// gives {"a":1}; a line that is not one gives an empty record), its place
// noted; then, for a report, its user texts and the closing brace. The
// record holds the texts already: when it writes each as
// index/user_text_json.h would, only their slots are kept beside it
// ("slots":[1,3]), else the texts by slot ("TXXX":{"1":...,"3":...}).
void beginElement(NewEntry& entry);
void appendRecord(NewEntry& entry, std::string_view line);
void endElement(NewEntry& entry, const std::vector<report::UserTextLine>& userTexts = {});

// The report lines as `data`, and back (false on bytes it did not write).
// `data` keeps the frame lines, the count and the user texts' slots; the
// texts' bytes are the element's, which decodeEntryLines reads.
void encodeLines(const report::ReportLines& lines, std::string& data);
bool decodeLines(std::string_view data, report::ReportLines& lines);
bool decodeEntryLines(const FileEntry& entry, report::ReportLines& lines);

// A row being built from entries given in name order.
struct RowBytes {
  std::string first;  // the first entry's name
  std::string entries;
  std::string files;
  std::size_t count = 0;
  std::uint64_t sum = 0;  // set by seal()
  std::size_t bytes() const { return first.size() + entries.size() + files.size(); }
};
void addEntry(RowBytes& row, const FileEntry& entry);
// Closes the row (its JSON list, its count) and sets its checksum.
void sealRow(RowBytes& row, IndexMode mode, std::string_view directory);

// What the writing thread does, in the order submitted.
struct Change {
  enum class Kind : std::uint8_t { None, Replace, Store, Forget };
  Kind kind = Kind::Replace;
  std::string directory;
  // Replace: the rows whose first name is in [from, before) (an empty
  // `before` is no bound) give way to `rows`.
  std::string from, before;
  std::vector<RowBytes> rows;
  // Store, Forget: the file entry.name (a PATH), in the row that holds
  // its name.
  NewEntry entry;
  std::size_t bytes() const;
};

// The checksum of a stored row.
std::uint64_t rowSum(IndexMode mode, std::string_view directory, std::string_view first,
                     std::string_view entries, std::string_view files);

// The entries of a stored row into `out` (views into `entries` and
// `files`); false when the row is damaged: its checksum fails, or its
// bytes do not decode, or its names are not in order from `first`.
bool decodeRow(IndexMode mode, std::string_view directory, std::string_view first,
               std::string_view entries, std::string_view files, std::uint64_t sum,
               std::vector<FileEntry>& out);

}  // namespace id3sift::index
