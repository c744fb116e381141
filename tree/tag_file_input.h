// FileTagInput: an open file as the tag reader's input (tag/tag_input.h).
//
// A regular file is read with pread at the places the reader asks for, its
// size from fstat. Anything else (a pipe, a device named on the command
// line) is read forward once and what was read is kept, so the reader may
// look at it again; its size is unknown, so no ID3v1 tag is looked for, and
// no more than kMaxStreamBytes are read. The file must stay open while the
// input is used. Thread: the owner's.
#pragma once

#include <sys/stat.h>

#include <string>

#include "io/file_source.h"
#include "tag/tag_input.h"

namespace id3sift::tree {

class FileTagInput final : public tag::TagInput {
 public:
  static constexpr std::size_t kMaxStreamBytes = 64u << 20;

  FileTagInput(io::FileSource& file, const struct stat& info)
      : file_(file), regular_(S_ISREG(info.st_mode)),
        size_(regular_ ? static_cast<std::uint64_t>(info.st_size) : tag::kUnknownSize) {}

  std::ptrdiff_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t capacity) override;
  std::uint64_t size() const override { return size_; }

 private:
  io::FileSource& file_;
  bool regular_;
  std::uint64_t size_;
  std::string kept_;  // a stream's bytes so far
  bool ended_ = false;
};

}  // namespace id3sift::tree
