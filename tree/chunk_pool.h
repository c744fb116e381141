// ChunkPool: the output chunks the writer has written, given back for the
// workers to fill again, so that the run's output memory is the chunks in
// flight, whichever thread filled or freed them (a thread's own malloc
// arena would keep what it once held). Keeps at most `most` chunks.
// Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "base/mutex.h"
#include "tree/segment.h"

namespace id3sift::tree {

class ChunkPool {
 public:
  explicit ChunkPool(std::size_t most) : most_(most) {}
  // An empty chunk with room for `bytes`.
  std::string take(std::size_t bytes) EXCLUDES(mutex_);
  // Takes back the chunks of `chunks` that have room for `bytes`; `chunks`
  // is left empty.
  void give(std::vector<std::string>& chunks, std::size_t bytes) EXCLUDES(mutex_);

 private:
  const std::size_t most_;
  base::Mutex mutex_;
  std::vector<std::string> free_ GUARDED_BY(mutex_);
};

}  // namespace id3sift::tree
