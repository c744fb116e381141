/*
 * Recycles string buffers under a mutex, falling back to a new allocation when none is free.
 */
#include "tree/chunk_pool.h"

namespace id3sift::tree {

using base::MutexLock;

std::string ChunkPool::take(std::size_t bytes) {
  {
    MutexLock lock(mutex_);
    if (!free_.empty()) {
      // The chunk's room is not checked here; it rests on give() having been passed a `bytes` at
      // least as large.
      std::string chunk = std::move(free_.back());
      free_.pop_back();
      return chunk;
    }
  }
  std::string chunk;
  chunk.reserve(bytes);
  return chunk;
}

void ChunkPool::give(std::vector<std::string>& chunks, std::size_t bytes) {
  MutexLock lock(mutex_);
  for (std::string& chunk : chunks) {
    // Chunks passed over here are freed by chunks.clear() below.
    if (chunk.capacity() < bytes || free_.size() >= most_) continue;
    chunk.clear();
    free_.push_back(std::move(chunk));
  }
  chunks.clear();
}

std::string newChunk(ChunkPool* pool, std::size_t bytes) {
  if (pool != nullptr) return pool->take(bytes);
  std::string chunk;
  chunk.reserve(bytes);
  return chunk;
}

}  // namespace id3sift::tree
