/* floor FILE: the least any tool of this kind can cost as a process.
 *
 * Opens FILE, reads its first 16384 bytes with one read(2), and writes a
 * report-sized text (about 250 bytes, with a checksum of the bytes so the
 * read cannot be skipped) to standard output. Exits 0 on every path.
 * Built static, like id3sift, so the two differ only in the work done.
 * The checksum adds 64-bit words, a few thousand instructions: the floor
 * should cost what the I/O costs, not what a byte-serial hash would. */
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

static size_t append(char* out, size_t at, const char* text) {
  size_t n = strlen(text);
  memcpy(out + at, text, n);
  return at + n;
}

int main(int argc, char** argv) {
  static unsigned char bytes[16384];
  ssize_t got = 0;
  if (argc > 1) {
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      got = read(fd, bytes, sizeof bytes);
      close(fd);
    }
  }
  uint64_t words = 0;
  for (ssize_t i = 0; i + 8 <= got; i += 8) {
    uint64_t w;
    memcpy(&w, bytes + i, 8);
    words += w;
  }
  for (ssize_t i = got & ~(ssize_t)7; i < got; ++i) words += bytes[i];
  uint32_t sum = (uint32_t)(words ^ (words >> 32)) ^ (uint32_t)got;

  char hex[9];
  for (int k = 0; k < 8; ++k) hex[k] = "0123456789abcdef"[(sum >> (28 - 4 * k)) & 0xF];
  hex[8] = '\0';

  char out[512];
  size_t at = 0;
  at = append(out, at, "ID3v2 (2.4) tag info for ");
  at = append(out, at, argc > 1 && strlen(argv[1]) < 200 ? argv[1] : "?");
  at = append(out, at, "\n(Date)   TDRC = 2019\n(Date)   TYER = noDate\n");
  at = append(out, at, "(Album)  TALB = Best Of\n(Title)  TIT2 = My Song\n");
  at = append(out, at, "(Artist) TPE1 = The Band\n(TSSE)   TSSE = Lavf58.29.100\n");
  at = append(out, at, "(APIC)   APIC = noAPIC\n(TXXX)1/1TXXX = checksum ");
  at = append(out, at, hex);
  at = append(out, at, "\n\n");
  ssize_t wrote = write(STDOUT_FILENO, out, at);
  (void)wrote;
  return 0;
}
