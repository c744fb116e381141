/* make_library: writes the music library that id3sift-batch is timed on.
 *
 *   make_library DIR ARTISTS ALBUMS TRACKS FIXTURE...
 *   make_library -l BASE BASE_ALBUMS DIR ARTISTS ALBUMS TRACKS
 *
 * Makes DIR/Artist NNN/Album NN/NN Track.mp3 for every artist, album and
 * track (numbers from 0, at least 3, 2 and 2 digits wide). The first form
 * writes each file as a copy of the next FIXTURE in turn; the second makes
 * each a hard link to the same track of album (number mod BASE_ALBUMS) of
 * the same artist in the library BASE, so a large library costs inodes of
 * directories only. DIR must not exist. Exit status: 0, or 1 on an error
 * (told on standard error; DIR is then left half made). */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct fixture {
  char* bytes;
  size_t size;
};

static int fail(const char* what) {
  fprintf(stderr, "make_library: %s: %s\n", what, strerror(errno));
  return 1;
}

static int digits(long n, int at_least) {
  int d = 1;
  for (long v = n - 1; v >= 10; v /= 10) ++d;
  return d > at_least ? d : at_least;
}

static int load(const char* path, struct fixture* f) {
  FILE* in = fopen(path, "rb");
  if (in == NULL) return 0;
  size_t cap = 1 << 16;
  f->bytes = malloc(cap);
  f->size = 0;
  size_t got;
  while (f->bytes != NULL && (got = fread(f->bytes + f->size, 1, cap - f->size, in)) > 0) {
    f->size += got;
    if (f->size == cap) f->bytes = realloc(f->bytes, cap *= 2);
  }
  int ok = f->bytes != NULL && !ferror(in);
  fclose(in);
  return ok;
}

static int write_copy(const char* path, const struct fixture* f) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  size_t at = 0;
  while (at < f->size) {
    ssize_t n = write(fd, f->bytes + at, f->size - at);
    if (n <= 0) {
      close(fd);
      return 0;
    }
    at += (size_t)n;
  }
  return close(fd) == 0;
}

static long count(const char* text) {
  char* end;
  long n = strtol(text, &end, 10);
  return *end == '\0' && n > 0 && n <= 100000 ? n : -1;
}

int main(int argc, char** argv) {
  const char* base = NULL;
  long base_albums = 0;
  int a = 1;
  if (argc > 1 && strcmp(argv[1], "-l") == 0) {
    if (argc != 8) goto usage;
    base = argv[2];
    base_albums = count(argv[3]);
    a = 4;
  } else if (argc < 6) {
    goto usage;
  }
  const char* dir = argv[a];
  long artists = count(argv[a + 1]), albums = count(argv[a + 2]), tracks = count(argv[a + 3]);
  if (artists < 0 || albums < 0 || tracks < 0 || (base != NULL && base_albums < 0)) goto usage;
  if (base == NULL && argc == a + 4) goto usage; /* no fixture */

  int nfixtures = base == NULL ? argc - (a + 4) : 0;
  struct fixture* fixtures = calloc((size_t)nfixtures + 1, sizeof *fixtures);
  for (int i = 0; i < nfixtures; ++i) {
    if (!load(argv[a + 4 + i], &fixtures[i])) return fail(argv[a + 4 + i]);
  }

  const int wa = digits(artists, 3), wb = digits(albums, 2), wt = digits(tracks, 2);
  const int wbase = digits(base_albums, 2);
  if (mkdir(dir, 0755) != 0) return fail(dir);
  char path[4096], target[4096];
  long file = 0;
  for (long i = 0; i < artists; ++i) {
    if (snprintf(path, sizeof path, "%s/Artist %0*ld", dir, wa, i) >= (int)sizeof path ||
        mkdir(path, 0755) != 0) {
      return fail(path);
    }
    for (long j = 0; j < albums; ++j) {
      if (snprintf(path, sizeof path, "%s/Artist %0*ld/Album %0*ld", dir, wa, i, wb, j) >=
              (int)sizeof path ||
          mkdir(path, 0755) != 0) {
        return fail(path);
      }
      for (long k = 0; k < tracks; ++k, ++file) {
        if (snprintf(path, sizeof path, "%s/Artist %0*ld/Album %0*ld/%0*ld Track.mp3", dir, wa, i,
                     wb, j, wt, k) >= (int)sizeof path) {
          return fail(path);
        }
        if (base != NULL) {
          if (snprintf(target, sizeof target, "%s/Artist %0*ld/Album %0*ld/%0*ld Track.mp3", base,
                       wa, i, wbase, j % base_albums, wt, k) >= (int)sizeof target ||
              link(target, path) != 0) {
            return fail(target);
          }
        } else if (!write_copy(path, &fixtures[file % nfixtures])) {
          return fail(path);
        }
      }
    }
  }
  return 0;

usage:
  fprintf(stderr,
          "usage: make_library DIR ARTISTS ALBUMS TRACKS FIXTURE...\n"
          "       make_library -l BASE BASE_ALBUMS DIR ARTISTS ALBUMS TRACKS\n");
  return 2;
}
