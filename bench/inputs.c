#include "inputs.h"

#include <string.h>

#define WINDOW 16384u

static const char* const kNames[BENCH_INPUT_COUNT] = {
    "typical", "costliest", "letters", "nul", "empty", "dense",
};

const char* bench_input_name(int kind) {
  return kind >= 0 && kind < BENCH_INPUT_COUNT ? kNames[kind] : "?";
}

struct writer {
  unsigned char* out;
  size_t at;
};

/* Writes up to the end of the buffer; anything further is dropped. */
static void put(struct writer* w, const void* bytes, size_t n) {
  if (w->at >= BENCH_INPUT_MAX_SIZE) return;
  size_t room = BENCH_INPUT_MAX_SIZE - w->at;
  if (n > room) n = room;
  memcpy(w->out + w->at, bytes, n);
  w->at += n;
}

static void put_byte(struct writer* w, unsigned char b) { put(w, &b, 1); }

static void put_fill(struct writer* w, unsigned char b, size_t n) {
  while (n-- > 0) put_byte(w, b);
}

static void put_be32(struct writer* w, unsigned long v) {
  put_byte(w, (unsigned char)(v >> 24));
  put_byte(w, (unsigned char)(v >> 16));
  put_byte(w, (unsigned char)(v >> 8));
  put_byte(w, (unsigned char)v);
}

/* A 28-bit size as four 7-bit bytes. */
static void put_syncsafe(struct writer* w, unsigned long v) {
  put_byte(w, (unsigned char)((v >> 21) & 0x7F));
  put_byte(w, (unsigned char)((v >> 14) & 0x7F));
  put_byte(w, (unsigned char)((v >> 7) & 0x7F));
  put_byte(w, (unsigned char)(v & 0x7F));
}

/* An ID3v2.4 frame: ID, syncsafe size, two flag bytes, the body. */
static void put_frame(struct writer* w, const char* id, const void* body, size_t n) {
  put(w, id, 4);
  put_syncsafe(w, (unsigned long)n);
  put_fill(w, 0, 2);
  put(w, body, n);
}

/* A text frame in UTF-8 (encoding byte 3). */
static void put_text_frame(struct writer* w, const char* id, const char* text) {
  unsigned char body[256];
  size_t n = strlen(text);
  body[0] = 3;
  memcpy(body + 1, text, n);
  put_frame(w, id, body, n + 1);
}

/* A TXXX frame: encoding byte, description, NUL, value. */
static void put_user_text_frame(struct writer* w, const char* description, const char* value) {
  unsigned char body[256];
  size_t d = strlen(description);
  size_t v = strlen(value);
  body[0] = 3;
  memcpy(body + 1, description, d);
  body[1 + d] = 0;
  memcpy(body + 2 + d, value, v);
  put_frame(w, "TXXX", body, d + v + 2);
}

static size_t make_typical(unsigned char* out) {
  struct writer w = {out, 0};
  enum { kPadding = 1024, kFrameSize = 417 };

  /* The tag, header last once its size is known. */
  struct writer frames = {out, 10};
  put_text_frame(&frames, "TIT2", "My Song");
  put_text_frame(&frames, "TPE1", "The Band");
  put_text_frame(&frames, "TALB", "Best Of");
  put_text_frame(&frames, "TDRC", "2019");
  put_text_frame(&frames, "TSSE", "Lavf58.29.100");
  put_user_text_frame(&frames, "Software", "Lavf58.29.100");
  put_user_text_frame(&frames, "comment", "hello world");
  put_fill(&frames, 0, kPadding);
  put(&w, "ID3\x04\x00\x00", 6);
  put_syncsafe(&w, (unsigned long)(frames.at - 10));
  w.at = frames.at;

  /* First audio frame: MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint
   * stereo; zero side information, then the Info header with the encoder
   * name in its trailing block. */
  size_t frame_start = w.at;
  put(&w, "\xFF\xFB\x90\x64", 4);
  put_fill(&w, 0, 32);
  put(&w, "Info", 4);
  put_be32(&w, 0x0F);   /* frames, bytes, TOC and quality present */
  put_be32(&w, 11025);  /* frames */
  put_be32(&w, 11025ul * kFrameSize);
  for (int k = 0; k < 100; ++k) put_byte(&w, (unsigned char)(k * 255 / 100));
  put_be32(&w, 0);  /* quality */
  put(&w, "Lavc58.54", 9);
  put_fill(&w, 0, kFrameSize - (w.at - frame_start));

  /* Audio frames with pseudo-random payload up to the full size. */
  unsigned long seed = 12345;
  while (w.at < BENCH_INPUT_MAX_SIZE) {
    put(&w, "\xFF\xFB\x90\x64", 4);
    for (int k = 4; k < kFrameSize && w.at < BENCH_INPUT_MAX_SIZE; ++k) {
      seed = seed * 1103515245ul + 12345ul;
      put_byte(&w, (unsigned char)(seed >> 16));
    }
  }
  return w.at;
}

static size_t make_costliest(unsigned char* out) {
  /* Printable bytes in ascending order: every switch case of the
   * recognizer is hit, yet no ID or stop mark can form, because no two
   * neighbouring bytes repeat or fall back. */
  memcpy(out, "TXXX", 4);
  for (size_t i = 4; i < WINDOW; ++i) out[i] = (unsigned char)(0x20 + (i - 4) % 95);
  return WINDOW;
}

static size_t make_letters(unsigned char* out) {
  /* Lower case without 'c' ends no pattern, and no capital stands three
   * places before another, so nothing may end anywhere. */
  static const char kLeads[] = "TAL";
  static const char kLower[] = "abdefghijklmnopqrstuvwxyz";
  memcpy(out, "TXXX", 4);
  size_t next = 0;
  for (size_t i = 4; i < WINDOW; ++i) {
    size_t k = i - 4;
    out[i] = (unsigned char)(k % 16 == 0 ? kLeads[k / 16 % 3] : kLower[next++ % (sizeof kLower - 1)]);
  }
  return WINDOW;
}

static size_t make_dense(unsigned char* out) {
  static const char kUnit[] =
      "TALBTIT2LAMELAME4LavXTXXXLAvcTPE1TSSELavCTDRC2019TYERAPIC"
      "LAME 3lavcTIT2Lav3LAMEXTXXXLAME\0003TXXXL\000avc";
  const size_t unit = sizeof kUnit - 1;
  for (size_t i = 0; i < WINDOW; ++i) out[i] = (unsigned char)kUnit[i % unit];
  return WINDOW;
}

size_t bench_input_make(int kind, unsigned char* out) {
  switch (kind) {
    case BENCH_INPUT_TYPICAL: return make_typical(out);
    case BENCH_INPUT_COSTLIEST: return make_costliest(out);
    case BENCH_INPUT_LETTERS: return make_letters(out);
    case BENCH_INPUT_NUL: memset(out, 0, WINDOW); return WINDOW;
    case BENCH_INPUT_EMPTY: return 0;
    case BENCH_INPUT_DENSE: return make_dense(out);
    default: return 0;
  }
}

long bench_input_find_pattern(const unsigned char* bytes, size_t length, size_t from,
                              int stops_only) {
  static const char* const kIds[] = {"TDRC", "TYER", "TALB", "TIT2",
                                     "TPE1", "TSSE", "APIC", "TXXX"};
  for (size_t end = from; end < length; ++end) {
    if (end >= 4 && memcmp(bytes + end - 4, "LAME3", 5) == 0) return (long)end;
    if (end < 3) continue;
    if (memcmp(bytes + end - 3, "Lavc", 4) == 0) return (long)end;
    if (stops_only) continue;
    for (size_t k = 0; k < sizeof kIds / sizeof kIds[0]; ++k) {
      if (memcmp(bytes + end - 3, kIds[k], 4) == 0) return (long)end;
    }
  }
  return -1;
}
