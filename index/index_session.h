// IndexSession: one run's use of the library index. Workers borrow a
// reader to read a directory's rows with the directory and give each file
// its row; the writer, in walk order, tells which directories were read
// and which rows no file met, stores each new scan and forgets failed ones;
// finish() then deletes the rows of files the run did not meet below the
// directories it walked (keeping those below directories it could not
// read) and commits.
//
// Threads: the WalkIndex calls and record() from the writer thread only, borrow()/giveBack() from any worker,
// finish() and problem() after all of them are done. A problem, once
// found, is fatal to the run.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "base/mutex.h"
#include "index/library_index.h"
#include "walk/walk_index.h"

namespace id3sift::batch {

class IndexSession final : public WalkIndex {
 public:
  IndexSession(LibraryIndex index, std::string indexPath);

  // WalkIndex (writer thread).
  void walkRoot(const std::string& directory) override { roots_.push_back(directory); }
  void listed(const std::string& directory) override { listed_.insert(directory); }
  void unreadable(const std::string& directory) override { unreadable_.push_back(directory); }
  void notMet(std::string path) override { notMet_.push_back(std::move(path)); }

  // Workers: a reader of their own until they give it back; waits while
  // all are lent.
  IndexReader* borrow() EXCLUDES(mutex_);
  void giveBack(IndexReader* reader) EXCLUDES(mutex_);

  // Writer thread: stores `row` (if any) and forgets the row of `forget`
  // (if not empty); false once the index cannot be written.
  bool record(const IndexRow* row, const std::string& forget);

  // After the walk and the writing, on a run that went to its end.
  bool finish();
  // After a walk stopped early: commits what was recorded, and deletes no
  // row of a file the walk did not meet.
  bool keepRecorded() { return index_.writer.commit(); }

  // A message naming the index file, when something went wrong.
  std::string problem() const;

 private:
  LibraryIndex index_;
  std::string indexPath_;
  // Writer thread.
  std::vector<std::string> roots_;
  std::unordered_set<std::string> listed_;
  std::vector<std::string> unreadable_;
  std::vector<std::string> notMet_;
  // Workers.
  Mutex mutex_;
  CondVar readerFreed_;
  std::vector<IndexReader*> freeReaders_ GUARDED_BY(mutex_);
};

// A reader borrowed for a while (a worker's run of tasks); none without an
// index.
class BorrowedReader {
 public:
  explicit BorrowedReader(IndexSession* session)
      : session_(session), reader_(session != nullptr ? session->borrow() : nullptr) {}
  ~BorrowedReader() {
    if (session_ != nullptr) session_->giveBack(reader_);
  }
  BorrowedReader(const BorrowedReader&) = delete;
  BorrowedReader& operator=(const BorrowedReader&) = delete;
  IndexReader* get() const { return reader_; }

 private:
  IndexSession* session_;
  IndexReader* reader_;
};

}  // namespace id3sift::batch
