#include "batch/index_session.h"

#include "batch/absolute_path.h"

namespace id3sift::batch {

void IndexSession::listed(const std::string& directory, DirectoryRows& rows) {
  listed_.insert(directory);
  index_.reader.rowsIn(directory, rows);
}

std::unique_ptr<CachedRow> IndexSession::rowOf(const std::string& path) {
  return index_.reader.rowOf(path);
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
    if (listed_.contains(directory)) continue;
    bool walked = false, kept = false;
    for (const std::string& root : roots_) walked = walked || isWithin(directory, root);
    for (const std::string& below : unreadable_) kept = kept || isWithin(directory, below);
    if (walked && !kept && !writer.forgetDirectory(directory)) return false;
  }
  return writer.commit();
}

std::string IndexSession::problem() const {
  const std::string& why =
      index_.writer.problem().empty() ? index_.reader.problem() : index_.writer.problem();
  return why.empty() ? std::string() : indexPath_ + ": " + why;
}

}  // namespace id3sift::batch
