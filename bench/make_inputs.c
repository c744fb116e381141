/* make_inputs DIR: writes the synthetic benchmark inputs (inputs.h) to
 * DIR/<name>.mp3 and checks that each holds the patterns it should. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inputs.h"

static int write_file(const char* path, const unsigned char* bytes, size_t n) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) {
    fprintf(stderr, "make_inputs: %s: %s\n", path, strerror(errno));
    return 0;
  }
  int ok = fwrite(bytes, 1, n, f) == n;
  ok = (fclose(f) == 0) && ok;
  if (!ok) fprintf(stderr, "make_inputs: %s: write failed\n", path);
  return ok;
}

/* The inputs are only worth their names if these hold. */
static int check(int kind, const unsigned char* bytes, size_t n) {
  switch (kind) {
    case BENCH_INPUT_TYPICAL: {
      long stop = bench_input_find_pattern(bytes, n, 0, 1);
      return stop > 0 && memcmp(bytes + stop - 3, "Lavc", 4) == 0;
    }
    case BENCH_INPUT_COSTLIEST:
      return n == 16384 && memcmp(bytes, "TXXX", 4) == 0 &&
             bench_input_find_pattern(bytes, n, 4, 0) < 0;
    case BENCH_INPUT_LETTERS: {
      if (n != 16384 || memcmp(bytes, "TXXX", 4) != 0 || bench_input_find_pattern(bytes, n, 4, 0) >= 0)
        return 0;
      /* Every 16 bytes after the ID hold a byte that may begin a pattern. */
      size_t since = 0;
      for (size_t i = 4; i < n; ++i) {
        since = (bytes[i] == 'T' || bytes[i] == 'A' || bytes[i] == 'L') ? 0 : since + 1;
        if (since >= 16 || !((bytes[i] | 0x20) >= 'a' && (bytes[i] | 0x20) <= 'z')) return 0;
      }
      return 1;
    }
    case BENCH_INPUT_DENSE:
      return n == 16384 && bench_input_find_pattern(bytes, n, 0, 1) < 0 &&
             bench_input_find_pattern(bytes, n, 0, 0) >= 0;
    default:
      return 1;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_inputs DIR\n");
    return 2;
  }
  static unsigned char bytes[BENCH_INPUT_MAX_SIZE];
  char path[4096];
  for (int kind = 0; kind < BENCH_INPUT_COUNT; ++kind) {
    size_t n = bench_input_make(kind, bytes);
    if (!check(kind, bytes, n)) {
      fprintf(stderr, "make_inputs: input '%s' does not have its shape\n", bench_input_name(kind));
      return 1;
    }
    snprintf(path, sizeof path, "%s/%s.mp3", argv[1], bench_input_name(kind));
    if (!write_file(path, bytes, n)) return 1;
  }
  return 0;
}
