/*
 * Passes tasks and their results through a ring of slots, where task n stays in slot n modulo the
 * capacity from push() until next() hands out its result. Three running counts hold the state:
 * written_ <= taken_ <= pushed_, with pushed_ - written_ at most the capacity, so no two live
 * tasks share a slot.
 */
#include "batch/work_queue.h"

#include <algorithm>

namespace id3sift::batch {
namespace {

// A worker takes up to this many tasks at once: about a directory's worth,
// so that a worker is woken about once per directory, yet small enough
// that a few directories keep every worker busy.
constexpr std::uint64_t kMostTaken = 16;

}  // namespace

// At least one slot, since slot() divides by their number.
WorkQueue::WorkQueue(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

bool WorkQueue::push(std::vector<Task>& tasks) {
  std::size_t next = 0;
  MutexLock lock(mutex_);
  while (next < tasks.size()) {
    while (!cancelled_ && pushed_ - written_ == slots_.size()) {
      walkerWaiting_ = true;
      roomFreed_.wait(mutex_);
      walkerWaiting_ = false;
    }
    if (cancelled_) break;
    std::uint64_t added = 0;
    while (next < tasks.size() && pushed_ - written_ < slots_.size()) {
      Slot& s = slot(pushed_++);
      s.task = std::move(tasks[next++]);
      s.finished = false;
      ++added;
    }
    // One worker for each run it will take; those awake take more anyway.
    const std::uint64_t wanted = (added + kMostTaken - 1) / kMostTaken;
    // 17 new tasks make two runs, (17 + 15) / 16, so at most two idle workers are woken.
    for (std::uint64_t k = 0; k < wanted && k < static_cast<std::uint64_t>(idleWorkers_); ++k)
      taskPushed_.notifyOne();
  }
  tasks.clear();
  return !cancelled_;
}

void WorkQueue::close() {
  MutexLock lock(mutex_);
  closed_ = true;
  taskPushed_.notifyAll();
  resultReady_.notifyOne();
}

bool WorkQueue::take(std::vector<Task>& tasks, std::uint64_t& first) {
  tasks.clear();
  MutexLock lock(mutex_);
  for (;;) {
    if (cancelled_) return false;
    // The bytes are tested before a run is taken, so runs already under way can still carry
    // heldBytes_ past the limit.
    if (taken_ < pushed_ && heldBytes_ < kHeldBytes) break;
    if (taken_ == pushed_ && closed_) return false;
    // Tasks but no room for their results: wait for the writer.
    if (taken_ < pushed_) workersHeld_ = true;
    ++idleWorkers_;
    taskPushed_.wait(mutex_);
    --idleWorkers_;
  }
  const std::uint64_t count = std::min(pushed_ - taken_, kMostTaken);
  first = taken_;
  for (std::uint64_t k = 0; k < count; ++k) tasks.push_back(std::move(slot(taken_++).task));
  return true;
}

void WorkQueue::finish(std::uint64_t first, std::vector<Result>& results) {
  MutexLock lock(mutex_);
  for (std::size_t k = 0; k < results.size(); ++k) {
    Slot& s = slot(first + k);
    // Measured before the move below, which may leave results[k] empty.
    heldBytes_ += results[k].out.capacity() + results[k].err.capacity();
    s.result = std::move(results[k]);
    s.finished = true;
  }
  results.clear();
  // Only the run with the oldest unwritten task can free the writer. If 16 to 31 finish before 0
  // to 15, the writer sleeps on until the first run is in, then takes both.
  if (writerWaiting_ && first == written_) resultReady_.notifyOne();
}

WorkQueue::Next WorkQueue::next(std::vector<Result>& results, std::chrono::milliseconds wait) {
  results.clear();
  MutexLock lock(mutex_);
  // The last batch stays counted until this call, because the writer held its bytes until now.
  heldBytes_ -= handedBytes_;
  handedBytes_ = 0;
  if (workersHeld_ && heldBytes_ < kHeldBytes) {
    workersHeld_ = false;
    taskPushed_.notifyAll();
  }
  for (;;) {
    if (cancelled_) return Next::Done;
    if (resultReady()) break;
    if (closed_ && written_ == pushed_) return Next::Done;
    writerWaiting_ = true;
    const bool woken = resultReady_.waitFor(mutex_, wait);
    writerWaiting_ = false;
    // A result may land just as the wait times out, so the state is checked again before Waiting
    // is returned.
    if (!woken && !resultReady() && !(closed_ && written_ == pushed_) && !cancelled_) {
      return Next::Waiting;
    }
  }
  while (resultReady()) {
    Slot& s = slot(written_++);
    handedBytes_ += s.result.out.capacity() + s.result.err.capacity();
    results.push_back(std::move(s.result));
    s.result = {};
    s.finished = false;
  }
  if (walkerWaiting_) roomFreed_.notifyOne();
  return Next::Ready;
}

void WorkQueue::cancel() {
  MutexLock lock(mutex_);
  cancelled_ = true;
  roomFreed_.notifyAll();
  taskPushed_.notifyAll();
  resultReady_.notifyAll();
}

}  // namespace id3sift::batch
