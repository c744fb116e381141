// WalkIndex: what the walk tells a library index about the tree it walked,
// so that the index can forget the rows of directories that are gone (the
// rows of files gone from a directory read are forgotten as its cursors
// pass them, walk/cached_row.h). Paths are
// index paths (absolute_path.h). The walk declares it; index/ implements
// it. One thread at a time (the run's writer, in walk order).
#pragma once

#include <string>

namespace id3sift::walk {

class WalkIndex {
 public:
  virtual ~WalkIndex() = default;
  // A directory PATH whose tree is walked.
  virtual void walkRoot(const std::string& directory) = 0;
  // The walk read `directory` whole.
  virtual void listed(const std::string& directory) = 0;
  // A directory the walk could not read: the rows below it stay.
  virtual void unreadable(const std::string& directory) = 0;
};

}  // namespace id3sift::walk
