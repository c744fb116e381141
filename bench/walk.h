/* walk.h: the tree walk of the id3sift-batch floors (walk_floor, stat_floor).
 *
 * walk_run(threads, paths, count, visit) walks each PATH in the order given.
 * A directory is walked recursively: its entries in strcmp order of their
 * names, names beginning with "." skipped, subdirectories entered, regular
 * files kept when their names end in ".mp3" in any case. The kind of an
 * entry comes from d_type; DT_UNKNOWN and DT_LNK are settled with fstatat,
 * so a symlink to a regular file is kept and a symlink to a directory is
 * not followed. A PATH that is not a directory is visited as a file.
 *
 * visit(dirfd, name, path, path_len, out, data) is called once per file,
 * on any of the threads: name is relative to dirfd (AT_FDCWD for a PATH),
 * path is the whole path, data is that thread's 16384-byte scratch. It
 * writes the file's record to out (at most WALK_RECORD_SIZE + path_len
 * bytes) and returns its length. The records reach standard output in walk
 * order, in writes of up to 64 KiB, as soon as every record before them is
 * known.
 *
 * threads 1 does everything on the calling thread, a plain depth-first
 * walk. threads J > 1 starts J - 1 workers that take directories from a
 * shared stack; the calling thread writes the output in order and, while
 * the next directory it needs is not ready, scans directories too. Each
 * directory is scanned by one thread: read, sorted, its files visited.
 * Memory: the records and entries of the directories scanned but not yet
 * written. Returns 0, or 1 when a PATH or directory could not be read or the
 * output could not be written (told on standard error). */
#ifndef ID3SIFT_BENCH_WALK_H
#define ID3SIFT_BENCH_WALK_H

#include <stddef.h>
#include <stdint.h>

enum { WALK_DATA_SIZE = 16384, WALK_RECORD_SIZE = 400 };

typedef size_t (*walk_visit_fn)(int dirfd, const char* name, const char* path, size_t path_len,
                                char* out, unsigned char* data);

int walk_run(int threads, char** paths, int count, walk_visit_fn visit);

/* Writes a report-shaped record of WALK_RECORD_SIZE bytes (longer only for
 * a long path) naming path, with two numbers from the file so the work
 * behind them cannot be skipped; returns its length. */
size_t walk_record(char* out, const char* path, size_t path_len, uint32_t a, uint32_t b);

/* Parses "-j J" and the paths of a floor's command line and runs the walk:
 * the main of walk_floor and stat_floor. */
int walk_main(const char* program, int argc, char** argv, walk_visit_fn visit);

#endif
