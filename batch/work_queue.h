// WorkQueue: the one hand-off of the run, from the walker through the
// workers to the writer, keeping the walker's order.
//
// The walker push()es tasks; workers take() runs of them in that order,
// work in parallel and finish() each run with its results; the writer gets
// the results with next(), strictly in push order whatever order they
// finished in. Tasks move in runs (a directory's files, a worker's share)
// so that a thread is woken about once per run, not once per file, and a
// push wakes only as many idle workers as its tasks can keep busy. At most
// `capacity` tasks are between push() and the writer's next(), and
// workers take no more while the results not yet written hold about
// kHeldBytes, so memory stays bounded when the writer waits on a slow
// reader, however large the reports: push() and take() block.
// close() says no more tasks will come; cancel() ends everything at once
// (an output error): waits return and push() refuses.
//
// Thread-safe: one walker, any number of workers, one writer. Each call
// takes one mutex briefly.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "base/mutex.h"
#include "batch/result.h"
#include "walk/task.h"

namespace id3sift::batch {

class WorkQueue {
 public:
  explicit WorkQueue(std::size_t capacity);

  // Results not yet written hold workers back past this many bytes (one
  // of the largest report is some 17 KiB; most are under 1 KiB).
  static constexpr std::size_t kHeldBytes = 8 << 20;

  // Walker: moves every task of `tasks` in, in order, waiting for room as
  // needed, and leaves `tasks` empty. False once cancelled.
  bool push(std::vector<Task>& tasks) EXCLUDES(mutex_);
  void close() EXCLUDES(mutex_);

  // Worker: the next run of tasks, its first one numbered `first`. False
  // when closed and every task is taken, or cancelled.
  bool take(std::vector<Task>& tasks, std::uint64_t& first) EXCLUDES(mutex_);
  // results[k] is the result of task first + k.
  void finish(std::uint64_t first, std::vector<Result>& results) EXCLUDES(mutex_);

  enum class Next { Ready, Waiting, Done };
  // Writer. Ready: `results` holds the next results in order, one at
  // least. Waiting: none came within `wait`. Done: closed and all written,
  // or cancelled. A call says that the results of the last one are written.
  Next next(std::vector<Result>& results, std::chrono::milliseconds wait) EXCLUDES(mutex_);

  void cancel() EXCLUDES(mutex_);

 private:
  struct Slot {
    Task task;
    Result result;
    bool finished = false;
  };
  Slot& slot(std::uint64_t n) REQUIRES(mutex_) { return slots_[n % slots_.size()]; }
  bool resultReady() REQUIRES(mutex_) { return written_ < pushed_ && slot(written_).finished; }

  Mutex mutex_;
  CondVar roomFreed_;    // the walker waits
  CondVar taskPushed_;   // workers wait
  CondVar resultReady_;  // the writer waits
  std::vector<Slot> slots_ GUARDED_BY(mutex_);
  std::uint64_t pushed_ GUARDED_BY(mutex_) = 0;   // tasks pushed so far
  std::uint64_t taken_ GUARDED_BY(mutex_) = 0;    // tasks taken by workers
  std::uint64_t written_ GUARDED_BY(mutex_) = 0;  // results handed to the writer
  bool closed_ GUARDED_BY(mutex_) = false;
  bool cancelled_ GUARDED_BY(mutex_) = false;
  bool walkerWaiting_ GUARDED_BY(mutex_) = false;
  bool writerWaiting_ GUARDED_BY(mutex_) = false;
  int idleWorkers_ GUARDED_BY(mutex_) = 0;  // waiting in take()
  std::size_t heldBytes_ GUARDED_BY(mutex_) = 0;    // of results finished, not yet written
  std::size_t handedBytes_ GUARDED_BY(mutex_) = 0;  // of those, the writer's last batch
  bool workersHeld_ GUARDED_BY(mutex_) = false;     // a worker waits for heldBytes_ to fall
};

}  // namespace id3sift::batch
