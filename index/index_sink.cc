#include "index/index_sink.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace id3sift::index {

using base::MutexLock;
using report::UserTextLine;

namespace {

// How long an open transaction waits for more changes before it commits.
constexpr std::chrono::milliseconds kIdleCommit{200};

std::size_t sizeOf(const IndexRow& row) {
  std::size_t bytes = sizeof row + row.directory.size() + row.name.size() + row.record.size() +
                      row.userTextsJson.size();
  for (const auto& frame : row.lines.frames) bytes += frame ? frame->size() : 0;
  for (const UserTextLine& line : row.lines.userTexts) bytes += sizeof line + line.text.size();
  return bytes;
}

}  // namespace

IndexSink::IndexSink(IndexWriter& writer) : writer_(writer) {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "id3sift-index");
    run();
  });
}

IndexSink::~IndexSink() { close(); }

bool IndexSink::push(Change change, std::size_t bytes) {
  MutexLock lock(mutex_);
  // A change larger than the queue still goes in, alone.
  while (!failed_ && !queue_.empty() && queuedBytes_ + bytes > kQueuedBytes) roomMade_.wait(mutex_);
  if (failed_ || closing_) return false;
  const bool wasEmpty = queue_.empty();
  queue_.push_back(std::move(change));
  queuedBytes_ += bytes;
  if (wasEmpty) changesCame_.notifyOne();
  return true;
}

bool IndexSink::store(std::unique_ptr<IndexRow> row) {
  const std::size_t bytes = sizeOf(*row);
  return push({std::move(row), false}, bytes);
}

bool IndexSink::forget(IndexMode mode, std::string_view directory, std::string_view name) {
  auto row = std::make_unique<IndexRow>();
  row->mode = mode;
  row->directory = directory;
  row->name = name;
  const std::size_t bytes = sizeOf(*row);
  return push({std::move(row), true}, bytes);
}

void IndexSink::run() {
  std::vector<Change> changes;
  for (;;) {
    {
      MutexLock lock(mutex_);
      while (queue_.empty() && !closing_) {
        if (writer_.inTransaction()) {
          if (changesCame_.waitFor(mutex_, kIdleCommit) || !queue_.empty() || closing_) continue;
          // Quiet for a while: commit what is open.
          mutex_.unlock();
          const bool committed = writer_.commit();
          mutex_.lock();
          if (!committed) failed_ = true;
        } else {
          changesCame_.wait(mutex_);
        }
      }
      if (queue_.empty()) return;  // closing, all written
      changes.swap(queue_);
      queuedBytes_ = 0;
      roomMade_.notifyAll();
    }
    // In key order, a batch's rows go to neighbouring places of the table
    // (a page filled at a time) rather than to every directory the workers
    // are at; changes to one row keep their order.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
      const IndexRow& x = *a.row;
      const IndexRow& y = *b.row;
      if (x.mode != y.mode) return x.mode < y.mode;
      if (const int order = x.directory.compare(y.directory); order != 0) return order < 0;
      return x.name < y.name;
    });
    bool ok = true;
    for (Change& change : changes) {
      const IndexRow& row = *change.row;
      ok = change.forget ? writer_.forget(row.mode, row.directory, row.name) : writer_.store(row);
      if (!ok) break;
    }
    changes.clear();
    if (!ok) {
      MutexLock lock(mutex_);
      failed_ = true;
      queue_.clear();
      roomMade_.notifyAll();
      return;
    }
  }
}

bool IndexSink::close() {
  {
    MutexLock lock(mutex_);
    closing_ = true;
    changesCame_.notifyOne();
  }
  if (thread_.joinable()) thread_.join();
  MutexLock lock(mutex_);
  return !failed_;
}

}  // namespace id3sift::index
