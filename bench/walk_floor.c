/* walk_floor [-j J] PATH...: the least that id3sift-batch can cost.
 *
 * Walks the PATHs like id3sift-batch (walk.h: sorted entries, hidden names
 * skipped, .mp3 in any case, symlinks to files followed), on J threads;
 * opens each file, reads its first 16384 bytes with one read(2) and closes
 * it, and writes a 400-byte report-shaped record per file to standard
 * output in walk order, buffered. The record carries a checksum of the
 * bytes read (64-bit word adds, a few thousand instructions), so the floor
 * costs what the walk and the I/O cost. Built static, like id3sift-batch.
 * Exit status: 0, or 1 when a directory or the output failed. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "walk.h"

static size_t read_file(int dirfd, const char* name, const char* path, size_t path_len, char* out,
                        unsigned char* data) {
  ssize_t got = 0;
  int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    got = read(fd, data, WALK_DATA_SIZE);
    if (got < 0) got = 0;
    close(fd);
  }
  uint64_t words = 0;
  for (ssize_t i = 0; i + 8 <= got; i += 8) {
    uint64_t w;
    memcpy(&w, data + i, 8);
    words += w;
  }
  for (ssize_t i = got & ~(ssize_t)7; i < got; ++i) words += data[i];
  return walk_record(out, path, path_len, (uint32_t)(words ^ (words >> 32)), (uint32_t)got);
}

int main(int argc, char** argv) { return walk_main("walk_floor", argc, argv, read_file); }
