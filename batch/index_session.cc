/*
 * Keeps the library index in step with what a run finds. During the walk, left() compares a
 * directory's indexed paths with its listing and collects those not met, while workers share a
 * fixed set of readers through borrow() and giveBack(). record() applies each scan's result to the
 * writer, and finish() comes last, since it deletes the leftovers and commits.
 */
#include "batch/index_session.h"

#include <algorithm>
#include <cstring>

#include "batch/absolute_path.h"

namespace id3sift::batch {

IndexSession::IndexSession(LibraryIndex index, std::string indexPath)
    : index_(std::move(index)), indexPath_(std::move(indexPath)) {
  MutexLock lock(mutex_);
  // The free list points into index_.workerReaders, so that container must not be resized
  // afterwards.
  for (IndexReader& reader : index_.workerReaders) freeReaders_.push_back(&reader);
}

void IndexSession::left(const std::string& directory, const DirectoryListing& listing,
                        const std::vector<bool>& taken, std::vector<std::string>* indexPaths) {
  // Noted even if the query below fails, so finish() does not drop the directory's rows wholesale.
  listed_.insert(directory);
  if (indexPaths != nullptr) {
    paths_.swap(*indexPaths);
  } else if (!index_.walkReader.pathsIn(directory, paths_)) {
    return;
  }
  // For "/music" the skip is 7, which leaves "a.mp3" of "/music/a.mp3"; "/" already ends in a
  // slash, so its skip is 1.
  const std::size_t skip = directory.size() + (directory.ends_with('/') ? 0 : 1);
  const char* names = listing.names.c_str();
  for (std::string& path : paths_) {
    const char* name = path.c_str() + std::min(skip, path.size());
    // The binary search needs the entries sorted by name in strcmp order, and taken must run
    // parallel to them.
    const auto entry = std::lower_bound(listing.entries.begin(), listing.entries.end(), name,
                                        [names](const DirectoryListing::Entry& e, const char* n) {
                                          return std::strcmp(names + e.nameOffset, n) < 0;
                                        });
    const bool met = entry != listing.entries.end() &&
                     std::strcmp(names + entry->nameOffset, name) == 0 &&
                     taken[static_cast<std::size_t>(entry - listing.entries.begin())];
    // name points into path, so the move has to come after the last comparison.
    if (!met) notMet_.push_back(std::move(path));
  }
}

IndexReader* IndexSession::borrow() {
  // Blocks until a reader is free, so each borrow() needs its giveBack(). The wait is in a loop
  // because another thread may take the reader first.
  MutexLock lock(mutex_);
  while (freeReaders_.empty()) readerFreed_.wait(mutex_);
  IndexReader* reader = freeReaders_.back();
  freeReaders_.pop_back();
  return reader;
}

void IndexSession::giveBack(IndexReader* reader) {
  MutexLock lock(mutex_);
  freeReaders_.push_back(reader);
  readerFreed_.notifyOne();
}

bool IndexSession::record(const Result& result) {
  if (result.row && !index_.writer.store(*result.row)) return false;
  if (!result.forget.empty() && !index_.writer.forget(result.forget)) return false;
  return true;
}

bool IndexSession::finish() {
  IndexWriter& writer = index_.writer;
  for (const std::string& path : notMet_) {
    if (!writer.forget(path)) return false;
  }
  // Directories with rows that the walk never listed: gone, or no longer
  // taken (hidden, a link now). Below an unreadable one they stay.
  std::vector<std::string> directories;
  if (!writer.directories(directories)) return false;
  for (const std::string& directory : directories) {
    // Rows of a listed directory were already checked one by one in left().
    if (listed_.contains(directory)) continue;
    bool walked = false, kept = false;
    // Directories outside this run's roots keep their rows.
    for (const std::string& root : roots_) walked = walked || isWithin(directory, root);
    for (const std::string& below : unreadable_) kept = kept || isWithin(directory, below);
    if (walked && !kept && !writer.forgetDirectory(directory)) return false;
  }
  return writer.commit();
}

std::string IndexSession::problem() const {
  // The first problem found wins: the writer's, then the walk reader's, then the workers'.
  std::string why = index_.writer.problem();
  if (why.empty()) why = index_.walkReader.problem();
  for (const IndexReader& reader : index_.workerReaders) {
    if (why.empty()) why = reader.problem();
  }
  return why.empty() ? std::string() : indexPath_ + ": " + why;
}

}  // namespace id3sift::batch
