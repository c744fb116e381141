// WorkQueue: the one hand-off of the run, from the walker through the
// workers to the writer, keeping the walker's order.
//
// The walker push()es tasks; workers take() them in that order, work in
// parallel and finish() each with its result; the writer gets the results
// with next(), strictly in push order whatever order they finished in.
// At most `capacity` tasks are between push() and the writer's next(), so
// memory stays bounded when the writer waits on a slow reader: push()
// blocks. close() says no more tasks will come; cancel() ends everything
// at once (an output error): waits return and push() refuses.
//
// Thread-safe: one walker, any number of workers, one writer. Each call
// takes one mutex briefly; a thread is woken only when it can go on.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "batch/mutex.h"
#include "batch/task.h"

namespace id3sift::batch {

class WorkQueue {
 public:
  explicit WorkQueue(std::size_t capacity);

  // Walker. False once cancelled (the task is dropped).
  bool push(Task&& task) EXCLUDES(mutex_);
  void close() EXCLUDES(mutex_);

  // Worker. False when closed and every task is taken, or cancelled.
  bool take(Task& task, std::uint64_t& ticket) EXCLUDES(mutex_);
  void finish(std::uint64_t ticket, Result&& result) EXCLUDES(mutex_);

  enum class Next { Ready, Waiting, Done };
  // Writer. Ready: `result` is the next in order. Waiting: it has not come
  // within `wait`. Done: closed and all written, or cancelled.
  Next next(Result& result, std::chrono::milliseconds wait) EXCLUDES(mutex_);

  void cancel() EXCLUDES(mutex_);

 private:
  struct Slot {
    Task task;
    Result result;
    bool finished = false;
  };
  Slot& slot(std::uint64_t n) REQUIRES(mutex_) { return slots_[n % slots_.size()]; }

  Mutex mutex_;
  CondVar roomFreed_;     // walker waits
  CondVar taskPushed_;    // workers wait
  CondVar resultReady_;   // writer waits
  std::vector<Slot> slots_ GUARDED_BY(mutex_);
  std::uint64_t pushed_ GUARDED_BY(mutex_) = 0;   // tasks pushed so far
  std::uint64_t taken_ GUARDED_BY(mutex_) = 0;    // tasks taken by workers
  std::uint64_t written_ GUARDED_BY(mutex_) = 0;  // results handed to the writer
  bool closed_ GUARDED_BY(mutex_) = false;
  bool cancelled_ GUARDED_BY(mutex_) = false;
  bool writerWaiting_ GUARDED_BY(mutex_) = false;
};

}  // namespace id3sift::batch
