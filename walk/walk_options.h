// WalkOptions: what a walk takes and where it goes, and the two questions
// the walker and the reads ahead of it both ask, so that they agree.
//
// Depth: a PATH is at depth 0, the entries of a directory PATH at 1, and so
// on; a directory at depth d is entered only when d < maxDepth. Read-only
// once the walk starts; shared by the walker and the workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "walk/name_filter.h"

namespace id3sift::walk {

inline constexpr std::size_t kNoDepthLimit = SIZE_MAX;

struct WalkOptions {
  bool hidden = false;    // names that begin with "." too
  bool allFiles = false;  // every regular file, whatever its extension
  bool follow = false;    // symbolic links to directories too
  NameFilter names;       // extensions taken, globs left out
  std::size_t maxDepth = kNoDepthLimit;
  bool oneFileSystem = false;  // no directory on another device than its root

  // `below` as NameFilter::excludes takes it.
  bool takesFile(std::string_view below, const char* name) const {
    return (hidden || name[0] != '.') && (allFiles || names.hasExtension(name)) &&
           (names.excludesNothing() || !names.excludes(below, name, false));
  }
  // Whether the walk enters the directory `name` met at `depth` (its device
  // aside).
  bool entersDirectory(std::string_view below, const char* name, std::size_t depth) const {
    return (hidden || name[0] != '.') && depth < maxDepth &&
           (names.excludesNothing() || !names.excludes(below, name, true));
  }
};

}  // namespace id3sift::walk
