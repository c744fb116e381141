#include "walk/fd_budget.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>

namespace id3sift::walk {

using base::MutexLock;

bool FdBudget::sizeFor(int jobs, int reserved, int& directoryUnits, int& fileUnits) {
  rlimit limit{};
  long ceiling = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    ceiling = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  // Descriptors open already (standard streams, inherited ones) below the
  // first few hundred; a handful more is kept for the C library.
  long open = 0;
  for (int fd = 0; fd < std::min<long>(ceiling, 256); ++fd) open += ::fcntl(fd, F_GETFD) != -1;
  const long left = ceiling - open - reserved - 4;
  if (left < 2) return false;
  fileUnits = static_cast<int>(std::clamp<long>(left / 3, 1, jobs));
  directoryUnits = static_cast<int>(std::min<long>(left - fileUnits, 1 << 16));
  return true;
}

bool FdBudget::acquireDirectory(int heldByPath) {
  MutexLock lock(mutex_);
  for (;;) {
    if (cancelled_) return false;
    if (directoriesFree_ > 0) {
      --directoriesFree_;
      return true;
    }
    if (directoryTotal_ - directoriesFree_ <= heldByPath) return false;
    directoryFreed_.wait(mutex_);
  }
}

bool FdBudget::tryAcquireDirectory(int keepFree) {
  MutexLock lock(mutex_);
  if (cancelled_ || directoriesFree_ <= keepFree) return false;
  --directoriesFree_;
  return true;
}

void FdBudget::releaseDirectory() {
  MutexLock lock(mutex_);
  ++directoriesFree_;
  directoryFreed_.notifyOne();
}

bool FdBudget::acquireFile() {
  if (!filesBounded_) return true;
  MutexLock lock(mutex_);
  while (!cancelled_ && filesFree_ == 0) fileFreed_.wait(mutex_);
  if (cancelled_) return false;
  --filesFree_;
  return true;
}

void FdBudget::releaseFile() {
  if (!filesBounded_) return;
  MutexLock lock(mutex_);
  ++filesFree_;
  fileFreed_.notifyOne();
}

void FdBudget::cancel() {
  MutexLock lock(mutex_);
  cancelled_ = true;
  directoryFreed_.notifyAll();
  fileFreed_.notifyAll();
}

}  // namespace id3sift::walk
