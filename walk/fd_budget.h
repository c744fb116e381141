// FdBudget: a bound on the descriptors the run holds open at once, so a
// low RLIMIT_NOFILE or many threads never make an open fail with EMFILE.
//
// Directory units are held for each open directory (while its entries are
// worked on, or its subdirectories not yet opened); file units by a worker
// while it reads one file. Each kind has its own pool, so a worker
// waiting for a file unit never holds up the directories it needs.
// Thread-safe; waits block until a unit comes back or cancel().
#pragma once

#include "base/mutex.h"

namespace id3sift::walk {

class FdBudget {
 public:
  // With at least as many file units as workers no worker can ever wait
  // for one, and files cost no locking at all.
  FdBudget(int directoryUnits, int fileUnits, int workers)
      : directoriesFree_(directoryUnits),
        directoryTotal_(directoryUnits),
        filesFree_(fileUnits),
        filesBounded_(fileUnits < workers) {}

  // The sizes for the current RLIMIT_NOFILE and descriptors already open,
  // `reserved` more kept aside (the index, a --files-from list); false when
  // too few are left to walk at all.
  static bool sizeFor(int jobs, int reserved, int& directoryUnits, int& fileUnits);

  // Walker: a unit for one more directory. Waits while units held by queued
  // files can still come back; false when the `heldByPath` directories of
  // the walker's own path hold them all (the tree is too deep for the
  // limit), or after cancel().
  bool acquireDirectory(int heldByPath) EXCLUDES(mutex_);
  // A unit if more than `keepFree` are free now, without waiting.
  bool tryAcquireDirectory(int keepFree = 0) EXCLUDES(mutex_);
  int directoryUnits() const { return directoryTotal_; }
  void releaseDirectory() EXCLUDES(mutex_);

  // Workers: false only after cancel().
  bool acquireFile() EXCLUDES(mutex_);
  void releaseFile() EXCLUDES(mutex_);

  void cancel() EXCLUDES(mutex_);

 private:
  base::Mutex mutex_;
  base::CondVar directoryFreed_;
  base::CondVar fileFreed_;
  int directoriesFree_ GUARDED_BY(mutex_);
  const int directoryTotal_;
  int filesFree_ GUARDED_BY(mutex_);
  const bool filesBounded_;
  bool cancelled_ GUARDED_BY(mutex_) = false;
};

}  // namespace id3sift::walk
