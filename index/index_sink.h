// IndexSink: the changes a run makes to the library index (new scans to
// store, rows to forget), written by a thread of its own so that neither
// the output writer nor the walk waits for SQLite.
//
// Any thread may queue changes; a queue of about kQueuedBytes bounds the
// memory, and a producer waits while it is full. The thread writes them in
// the writer's bounded transactions, and commits an open transaction once
// no change has come for a moment, so that a run that goes slowly keeps
// little uncommitted. close() writes what is queued and stops the thread;
// the writer is then the caller's again. Once a write has failed, every
// call returns false and what comes is dropped.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "index/library_index.h"
#include "base/mutex.h"

namespace id3sift::index {

class IndexSink {
 public:
  static constexpr std::size_t kQueuedBytes = 1024 * 1024;

  explicit IndexSink(IndexWriter& writer);
  ~IndexSink();
  IndexSink(const IndexSink&) = delete;
  IndexSink& operator=(const IndexSink&) = delete;

  bool store(std::unique_ptr<IndexRow> row) EXCLUDES(mutex_);
  bool forget(IndexMode mode, std::string_view directory, std::string_view name) EXCLUDES(mutex_);
  // Writes every change queued; false when a write failed.
  bool close() EXCLUDES(mutex_);
  bool failed() EXCLUDES(mutex_) {
    base::MutexLock lock(mutex_);
    return failed_;
  }

 private:
  struct Change {
    std::unique_ptr<IndexRow> row;
    bool forget = false;
  };
  bool push(Change change, std::size_t bytes) EXCLUDES(mutex_);
  void run() EXCLUDES(mutex_);

  IndexWriter& writer_;
  base::Mutex mutex_;
  base::CondVar changesCame_;
  base::CondVar roomMade_;
  std::vector<Change> queue_ GUARDED_BY(mutex_);
  std::size_t queuedBytes_ GUARDED_BY(mutex_) = 0;
  bool closing_ GUARDED_BY(mutex_) = false;
  bool failed_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace id3sift::index
