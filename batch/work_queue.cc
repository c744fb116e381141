#include "batch/work_queue.h"

namespace id3sift::batch {

WorkQueue::WorkQueue(std::size_t capacity) : slots_(capacity == 0 ? 1 : capacity) {}

bool WorkQueue::push(Task&& task) {
  MutexLock lock(mutex_);
  while (!cancelled_ && pushed_ - written_ == slots_.size()) roomFreed_.wait(mutex_);
  if (cancelled_) return false;
  Slot& s = slot(pushed_++);
  s.task = std::move(task);
  s.finished = false;
  taskPushed_.notifyOne();
  return true;
}

void WorkQueue::close() {
  MutexLock lock(mutex_);
  closed_ = true;
  taskPushed_.notifyAll();
  resultReady_.notifyOne();
}

bool WorkQueue::take(Task& task, std::uint64_t& ticket) {
  MutexLock lock(mutex_);
  while (!cancelled_ && taken_ == pushed_ && !closed_) taskPushed_.wait(mutex_);
  if (cancelled_ || taken_ == pushed_) return false;
  ticket = taken_++;
  task = std::move(slot(ticket).task);
  return true;
}

void WorkQueue::finish(std::uint64_t ticket, Result&& result) {
  MutexLock lock(mutex_);
  Slot& s = slot(ticket);
  s.result = std::move(result);
  s.finished = true;
  if (ticket == written_ && writerWaiting_) resultReady_.notifyOne();
}

WorkQueue::Next WorkQueue::next(Result& result, std::chrono::milliseconds wait) {
  MutexLock lock(mutex_);
  for (;;) {
    if (cancelled_) return Next::Done;
    if (written_ < pushed_ && slot(written_).finished) break;
    if (closed_ && written_ == pushed_) return Next::Done;
    writerWaiting_ = true;
    const bool woken = resultReady_.waitFor(mutex_, wait);
    writerWaiting_ = false;
    if (!woken && !(written_ < pushed_ && slot(written_).finished) &&
        !(closed_ && written_ == pushed_) && !cancelled_) {
      return Next::Waiting;
    }
  }
  Slot& s = slot(written_);
  result = std::move(s.result);
  s.result = {};
  s.finished = false;
  // Room is made only when the walker can use it; it waits on a full ring.
  if (pushed_ - written_++ == slots_.size()) roomFreed_.notifyOne();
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
