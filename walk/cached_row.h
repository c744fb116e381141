// What the walk needs of a library index, declared here and implemented
// in index/, so that the walk never includes the index.
//
// RowView: a file's row as read, its bytes owned by the cursor that read
// it and good until that cursor's next call (no allocation per field).
// RowCursor: a directory's rows in name order, read a bounded chunk at a
// time as the names are asked for, so memory stays flat whatever the
// directory's size; each row is read whole from one snapshot. RowSource:
// makes cursors and looks up single files, from any thread. CachedRow: a
// row kept beyond its cursor's next call (a file named as a PATH): its
// view and what keeps the view's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "report/report_lines.h"
#include "walk/file_key.h"

namespace id3sift::walk {

// At most this many user-text lines are printed (slots 1..9).
inline constexpr std::size_t kMaxUserTextLines = 9;

struct UserTextView {
  int slot = 0;
  std::string_view text;
};

struct RowView {
  std::string_view name;
  FileKey key;
  // Each frame line's text; printed when its bit of `framesPresent` is set
  // (bit k for FrameLine k).
  std::array<std::string_view, report::kFrameLineCount> frames{};
  unsigned framesPresent = 0;
  std::array<UserTextView, kMaxUserTextLines> userTexts{};
  std::size_t userTextLines = 0;
  int userTextCount = 0;
  // A --parse run's stored record.
  std::string_view record;

  bool hasFrame(std::size_t k) const { return (framesPresent >> k & 1u) != 0; }
};

struct CachedRow {
  RowView row;
  std::shared_ptr<const void> bytes;  // keeps row's views good
};

// The report lines of `row` into `lines`, reusing its storage.
inline void assignLines(const RowView& row, report::ReportLines& lines) {
  for (std::size_t k = 0; k < report::kFrameLineCount; ++k) {
    std::optional<std::string>& frame = lines.frames[k];
    if (!row.hasFrame(k)) {
      frame.reset();
    } else if (frame) {
      frame->assign(row.frames[k]);
    } else {
      frame.emplace(row.frames[k]);
    }
  }
  lines.userTexts.resize(row.userTextLines);
  for (std::size_t k = 0; k < row.userTextLines; ++k) {
    lines.userTexts[k].slot = row.userTexts[k].slot;
    lines.userTexts[k].text.assign(row.userTexts[k].text);
  }
  lines.userTextCount = row.userTextCount;
}

class RowCursor {
 public:
  virtual ~RowCursor() = default;
  // The row named `name`, or null. Names are asked in increasing memcmp
  // (strcmp) order, each once; the rows passed on the way, whose names were
  // never asked, are of files the walk did not take and are forgotten.
  virtual const RowView* find(std::string_view name) = 0;
  // What keeps the bytes of the view find() last gave good after the
  // cursor moves on (the chunk it was read with).
  virtual std::shared_ptr<const void> pin() = 0;
  // The walk is done with the cursor's names: the rows not found are
  // forgotten.
  virtual void finish() = 0;
};

// Directories and paths are index paths (absolute_path.h). Any thread; a
// cursor serves one thread at a time.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // The rows of `directory` whose names are at or after `from` and before
  // `before` (an empty bound is none): a directory's files can be looked
  // up in runs, each with its own range.
  virtual std::unique_ptr<RowCursor> cursorFor(const std::string& directory,
                                               std::string_view from = {},
                                               std::string_view before = {}) = 0;
  // The row of the file `path`; null when there is none.
  virtual std::unique_ptr<CachedRow> rowOf(const std::string& path) = 0;
};

}  // namespace id3sift::walk
