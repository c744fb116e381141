#include "index/index_session.h"

#include "walk/absolute_path.h"

namespace id3sift::batch {

IndexSession::IndexSession(LibraryIndex index, std::string indexPath)
    : index_(std::move(index)), indexPath_(std::move(indexPath)) {
  MutexLock lock(mutex_);
  for (IndexReader& reader : index_.workerReaders) freeReaders_.push_back(&reader);
}

IndexReader* IndexSession::borrow() {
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

bool IndexSession::record(const IndexRow* row, const std::string& forget) {
  if (row != nullptr && !index_.writer.store(*row)) return false;
  if (!forget.empty() && !index_.writer.forget(forget)) return false;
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
    if (listed_.contains(directory)) continue;
    bool walked = false, kept = false;
    for (const std::string& root : roots_) walked = walked || isWithin(directory, root);
    for (const std::string& below : unreadable_) kept = kept || isWithin(directory, below);
    if (walked && !kept && !writer.forgetDirectory(directory)) return false;
  }
  return writer.commit();
}

std::string IndexSession::problem() const {
  std::string why = index_.writer.problem();
  if (why.empty()) why = index_.walkReader.problem();
  for (const IndexReader& reader : index_.workerReaders) {
    if (why.empty()) why = reader.problem();
  }
  return why.empty() ? std::string() : indexPath_ + ": " + why;
}

}  // namespace id3sift::batch
