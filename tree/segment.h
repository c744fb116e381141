// Segment: the output of one piece of the walk (a directory read, a run of
// a directory's files, a PATH), as the writer puts it out in walk order:
// the bytes for standard output, the lines for standard error at their
// place among them, the counts for the status line and, with an index,
// what the index must keep and forget. Made by one worker, then handed to
// the writer whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "index/index_row.h"
#include "report/report_lines.h"
#include "tag/tag_record.h"
#include "walk/failure.h"

namespace id3sift::tree {

// Where a segment's chunks come from (tree/chunk_pool.h); an empty chunk
// with room for `bytes`, from `pool` when it is not null.
class ChunkPool;
std::string newChunk(ChunkPool* pool, std::size_t bytes);

struct Segment {
  // The bytes for standard output, in chunks of about kChunk: a long
  // segment never needs one large block (nor its copies as it grows), and
  // blocks of one size are reused whichever thread frees them.
  static constexpr std::size_t kChunk = 32 << 10;
  std::vector<std::string> out;
  ChunkPool* pool = nullptr;  // where new chunks come from, if set
  // Where the next bytes go.
  std::string& tail() {
    if (out.empty() || out.back().size() > kChunk / 2) {
      out.push_back(newChunk(pool, kChunk));
    }
    return out.back();
  }
  std::size_t outBytes() const {
    std::size_t n = 0;
    for (const std::string& chunk : out) n += chunk.size();
    return n;
  }
  // A whole line for standard error, written after the first `at` bytes
  // of out.
  struct Message {
    std::size_t at;
    std::string line;
  };
  std::vector<Message> messages;
  std::uint64_t scanned = 0;
  std::uint64_t failed = 0;

  // With OutputStyle::entries (the library's scanTree): each file's result
  // as data, in order, in place of text in `out` and `messages`: a scan's
  // lines, a --parse reading's record, or a failure: which, its errno
  // (0 for a loop) and its error and reason as the JSON Lines error record
  // names them.
  struct Entry {
    std::string path;
    std::optional<report::ReportLines> lines;
    std::optional<tag::TagRecord> record;
    walk::Failure failure = walk::Failure::None;
    int errorNumber = 0;
    std::string error, reason;
  };
  std::vector<Entry> entries;

  // With an index: a PATH walked as a tree, a directory read whole or one
  // that could not be read; the changes to the index, made once the
  // segment is written; damaged index rows met (not used).
  std::string walkRoot;
  std::string listed;
  std::string unreadable;
  std::vector<index::Change> changes;
  std::uint64_t damaged = 0;

};

}  // namespace id3sift::tree
