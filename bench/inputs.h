/* The synthetic inputs of the benchmarks, shared by make_inputs (which
 * writes them as files for the process timings) and scan_bench (which uses
 * them in memory when it is given no files).
 *
 *   typical    an ID3v2.4 tag as an encoder writes it (TIT2, TPE1, TALB,
 *              TDRC, TSSE, two TXXX), padding, then the first MPEG audio
 *              frame whose Info header names the encoder "Lavc58.54"; the
 *              scan stops there
 *   costliest  "TXXX" and 16380 printable bytes: one user-text frame open
 *              over the whole window, no stop mark
 *   letters    "TXXX" and 16380 letters, every 16 of them led by a T, an A or
 *              an L and the rest lower case: a user text open over the whole
 *              window in which every block holds a byte that may begin a
 *              pattern, yet none ends (the scan's dearest block test)
 *   nul        16384 NUL bytes (blank bytes only)
 *   empty      no bytes at all (the scan reads 16384 bytes of 0xFF)
 *   dense      frame IDs and near-miss stop marks back to back over 16384
 *              bytes, with no real stop mark
 */
#ifndef ID3SIFT_BENCH_INPUTS_H
#define ID3SIFT_BENCH_INPUTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum bench_input {
  BENCH_INPUT_TYPICAL,
  BENCH_INPUT_COSTLIEST,
  BENCH_INPUT_LETTERS,
  BENCH_INPUT_NUL,
  BENCH_INPUT_EMPTY,
  BENCH_INPUT_DENSE,
  BENCH_INPUT_COUNT
};

/* The largest input, in bytes. */
#define BENCH_INPUT_MAX_SIZE 65536u

/* Short name, used as the file name stem and the benchmark label. */
const char* bench_input_name(int kind);

/* Writes input `kind` to `out` (room for BENCH_INPUT_MAX_SIZE bytes) and
 * returns its length. */
size_t bench_input_make(int kind, unsigned char* out);

/* Offset of the first frame ID or stop mark ("LAME3", "Lavc") that ends
 * at or after `from`, or -1 when there is none. `stops_only` limits the
 * search to the two stop marks. Used to check the generated inputs. */
long bench_input_find_pattern(const unsigned char* bytes, size_t length, size_t from,
                              int stops_only);

#ifdef __cplusplus
}
#endif

#endif
