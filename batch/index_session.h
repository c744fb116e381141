// IndexSession: one run's use of the library index. The walker asks it for
// each directory's rows (WalkIndex); the writer stores each new scan and
// forgets failed ones; finish() then deletes the rows of files the run did
// not meet below the directories it walked, keeping those below
// directories it could not read, and commits.
//
// Threads: the WalkIndex calls come from the walker thread only, record()
// from the writer thread only, finish() after both are done. Its problem,
// once set, is fatal to the run.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "batch/library_index.h"
#include "batch/walker.h"

namespace id3sift::batch {

class IndexSession final : public WalkIndex {
 public:
  IndexSession(LibraryIndex index, std::string indexPath)
      : index_(std::move(index)), indexPath_(std::move(indexPath)) {}

  // WalkIndex (walker thread).
  void walkRoot(const std::string& directory) override { roots_.push_back(directory); }
  void listed(const std::string& directory, DirectoryRows& rows) override;
  void unreadable(const std::string& directory) override { unreadable_.push_back(directory); }
  void notMet(std::string path) override { notMet_.push_back(std::move(path)); }
  std::unique_ptr<CachedRow> rowOf(const std::string& path) override;

  // Writer thread: keeps what `result` asks the index to keep; false once
  // the index cannot be written.
  bool record(const Result& result);

  // After the walk and the writing, on a run that went to its end.
  bool finish();

  // A message naming the index file, when something went wrong.
  std::string problem() const;

 private:
  LibraryIndex index_;
  std::string indexPath_;
  std::vector<std::string> roots_;
  std::unordered_set<std::string> listed_;
  std::vector<std::string> unreadable_;
  std::vector<std::string> notMet_;
};

}  // namespace id3sift::batch
