#include "scan/byte_search.h"

#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scan/classify.h"
#include "scan/recognize.h"

namespace id3sift::scanner {

#if defined(__SSE2__)
namespace {

constexpr std::size_t kBlock = 16;

__m128i loadBlock(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One bit per byte of the block, set where the byte is a content byte.
unsigned contentMask(__m128i block) {
  // Bytes below 0x20 are exactly those whose top three bits are clear.
  const __m128i top = _mm_and_si128(block, _mm_set1_epi8(static_cast<char>(0xE0)));
  const unsigned below =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(top, _mm_setzero_si128())));
  return ~below & 0xFFFFu;
}

unsigned anyOf(__m128i block, std::initializer_list<char> values) {
  __m128i hits = _mm_setzero_si128();
  for (const char value : values)
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(value)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// One bit per byte of the block, set where the byte may end a pattern
// (mayEndPattern: 1 2 3 B C E R X c). Nine compares would do; every block
// of a long text of letters gets here, so fewer operations make the test:
// 1..3 is one signed range compare, and C/c (0x43, 0x63) and B/R (0x42,
// 0x52) differ in one bit each, so each pair is one compare of the block
// with that bit masked off.
unsigned patternEndMask(__m128i block) {
  const auto is = [&](char value) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(value)); };
  const auto isMasked = [&](int bit, char value) {
    return _mm_cmpeq_epi8(_mm_and_si128(block, _mm_set1_epi8(static_cast<char>(~bit))),
                          _mm_set1_epi8(value));
  };
  // '1'..'3' moved to -128..-126, the three smallest signed bytes.
  const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(block, _mm_set1_epi8(0x80 - '1')),
                                        _mm_set1_epi8(-128 + 3));
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(digits, _mm_or_si128(isMasked(0x20, 'C'), isMasked(0x10, 'B'))),
      _mm_or_si128(is('E'), is('X')));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

}  // namespace
#endif

std::size_t findContentByte(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
#if defined(__SSE2__)
  for (; from + kBlock <= to; from += kBlock) {
    if (const unsigned mask = contentMask(loadBlock(bytes + from)); mask != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
#endif
  while (from < to && classifyByte(bytes[from]) != ByteClass::Content) ++from;
  return from;
}

namespace {

bool mayEndPatternAt(const std::uint8_t* bytes, std::size_t i) {
  return i >= 3 && mayEndPattern(bytes[i]) && mayBeginPattern(bytes[i - 3]);
}

}  // namespace

std::size_t findPatternEnd(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  while (from < to && from < 3) ++from;  // no pattern ends before position 3
#if defined(__SSE2__)
  for (; from + kBlock <= to; from += kBlock) {
    // Most blocks have no byte that may begin a pattern three places
    // earlier; three compares rule them out before the test of the ends.
    const unsigned begins = anyOf(loadBlock(bytes + from - 3), {'T', 'A', 'L'});
    if (begins == 0) continue;
    const unsigned mask = begins & patternEndMask(loadBlock(bytes + from));
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (from < to && !mayEndPatternAt(bytes, from)) ++from;
  return from;
}

}  // namespace id3sift::scanner
