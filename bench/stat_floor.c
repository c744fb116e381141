/* stat_floor [-j J] PATH...: the least that a second id3sift-batch run with
 * an up-to-date index can cost.
 *
 * Walks the PATHs like id3sift-batch (walk.h), on J threads; stats each
 * file with fstatat, relative to its directory, and opens none; writes a
 * 400-byte report-shaped record per file (holding its size and mtime) to
 * standard output in walk order, buffered, as the indexed run still writes
 * every report. Built static, like id3sift-batch.
 * Exit status: 0, or 1 when a directory or the output failed. */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "walk.h"

static size_t stat_file(int dirfd, const char* name, const char* path, size_t path_len, char* out,
                        unsigned char* data) {
  (void)data;
  struct stat st;
  if (fstatat(dirfd, name, &st, 0) != 0) memset(&st, 0, sizeof st);
  return walk_record(out, path, path_len, (uint32_t)st.st_size,
                     (uint32_t)st.st_mtim.tv_sec ^ (uint32_t)st.st_mtim.tv_nsec);
}

int main(int argc, char** argv) { return walk_main("stat_floor", argc, argv, stat_file); }
