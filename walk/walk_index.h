// WalkIndex: what the walk tells a library index about the tree it walked,
// so that the index can forget the rows of files that are gone. Paths are
// index paths (absolute_path.h). The walk declares it; index/ implements
// it. One thread at a time (the run's writer, in walk order).
#pragma once

#include <string>

namespace id3sift::batch {

class WalkIndex {
 public:
  virtual ~WalkIndex() = default;
  // A directory PATH whose tree is walked.
  virtual void walkRoot(const std::string& directory) = 0;
  // The walk read `directory` whole.
  virtual void listed(const std::string& directory) = 0;
  // A directory the walk could not read: the rows below it stay.
  virtual void unreadable(const std::string& directory) = 0;
  // A row of a listed directory whose file the walk did not take.
  virtual void notMet(std::string path) = 0;
};

}  // namespace id3sift::batch
