#include "report/text_search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace id3sift::report {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;
constexpr std::size_t kPlainBelow = 64;

__m128i loadBlock(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// A needle (1 to 16 bytes) as the search tests it.
class Needle {
 public:
  explicit Needle(std::string_view bytes)
      : bytes_(bytes),
        first_(_mm_set1_epi8(bytes.front())),
        last_(_mm_set1_epi8(bytes.back())),
        third_(_mm_set1_epi8(bytes[bytes.size() > 2 ? 2 : 0])),
        mask_(bytes.size() == kBlock ? 0xFFFFu : (1u << bytes.size()) - 1) {
    char padded[kBlock] = {};
    std::memcpy(padded, bytes.data(), bytes.size());
    whole_ = loadBlock(padded);
  }

  std::size_t size() const { return bytes_.size(); }

  // One bit for each of the 16 positions from `at` where the needle's first
  // and last bytes both match; `block` holds the 16 bytes at `at`, and the
  // 16 from at + size() - 1 must lie in the text too.
  unsigned candidates(const char* at, __m128i block) const {
    const __m128i firsts = _mm_cmpeq_epi8(block, first_);
    const __m128i lasts = _mm_cmpeq_epi8(loadBlock(at + bytes_.size() - 1), last_);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firsts, lasts)));
  }

  // Candidates that also match the needle's third byte. Only blocks with
  // candidates pay for it; it keeps texts made of the first and last bytes
  // ("ppplll" for "purl") from making every other position one.
  unsigned alsoThird(const char* at, unsigned bits) const {
    if (bytes_.size() < 3) return bits;  // the last byte is the third or before
    const __m128i thirds = _mm_cmpeq_epi8(loadBlock(at + 2), third_);
    return bits & static_cast<unsigned>(_mm_movemask_epi8(thirds));
  }

  // Whether the needle starts at text[at]; at + size() <= text.size().
  bool startsAt(std::string_view text, std::size_t at) const {
    if (at + kBlock <= text.size()) {
      const __m128i same = _mm_cmpeq_epi8(loadBlock(text.data() + at), whole_);
      return (static_cast<unsigned>(_mm_movemask_epi8(same)) & mask_) == mask_;
    }
    return std::memcmp(text.data() + at, bytes_.data(), bytes_.size()) == 0;
  }

 private:
  std::string_view bytes_;
  __m128i first_;
  __m128i last_;
  __m128i third_;
  __m128i whole_;  // the needle, zero after its end
  unsigned mask_;  // the bits of a compare with whole_ that are the needle's
};

// The first of the candidate positions `bits` (from `at`) where the needle
// starts, or kNotFound.
std::size_t firstStart(std::string_view text, const Needle& needle, std::size_t at, unsigned bits) {
  for (bits = needle.alsoThird(text.data() + at, bits); bits != 0; bits &= bits - 1) {
    const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(bits));
    if (needle.startsAt(text, start)) return start;
  }
  return kNotFound;
}

bool searchable(std::string_view needle) {
  return !needle.empty() && needle.size() <= kMaxNeedleLength;
}
#endif

}  // namespace

std::size_t findText(std::string_view text, std::string_view needle, std::size_t from) {
#if defined(__SSE2__)
  if (!searchable(needle) || from >= text.size() || needle.size() > text.size() - from) {
    return text.find(needle, from);
  }
  const Needle wanted(needle);
  std::size_t at = from;
  for (; at + kBlock + needle.size() - 1 <= text.size(); at += kBlock) {
    const unsigned bits = wanted.candidates(text.data() + at, loadBlock(text.data() + at));
    if (bits == 0) continue;
    if (const std::size_t start = firstStart(text, wanted, at, bits); start != kNotFound) {
      return start;
    }
  }
  // Fewer than 16 positions are left.
  for (; at + needle.size() <= text.size(); ++at) {
    if (text[at] == needle.front() && wanted.startsAt(text, at)) return at;
  }
  return kNotFound;
#else
  return text.find(needle, from);
#endif
}

std::array<std::size_t, 4> findFirsts(std::string_view text,
                                      const std::array<std::string_view, 4>& needles) {
  std::array<std::size_t, 4> found;
  found.fill(kNotFound);
#if defined(__SSE2__)
  std::size_t longest = 0;
  // A short text (most user texts) costs a library find little.
  bool plain = text.size() < kPlainBelow;
  for (const std::string_view needle : needles) {
    longest = needle.size() > longest ? needle.size() : longest;
    plain = plain || !searchable(needle);
  }
  unsigned open = 0xFu;  // one bit for each needle not found yet
  std::size_t at = 0;
  if (!plain) {
    const std::array<Needle, 4> wanted = {Needle(needles[0]), Needle(needles[1]),
                                          Needle(needles[2]), Needle(needles[3])};
    for (; open != 0 && at + kBlock + longest - 1 <= text.size(); at += kBlock) {
      const __m128i block = loadBlock(text.data() + at);
      std::array<unsigned, 4> bits;
      unsigned any = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        bits[k] = wanted[k].candidates(text.data() + at, block);
        any |= bits[k];
      }
      if (any == 0) continue;
      for (std::size_t k = 0; k < 4; ++k) {
        if ((open >> k & 1u) == 0 || bits[k] == 0) continue;
        found[k] = firstStart(text, wanted[k], at, bits[k]);
        if (found[k] != kNotFound) open &= ~(1u << k);
      }
    }
  }
  // Every start before `at` has been tried for the needles still open.
  for (std::size_t k = 0; k < 4; ++k) {
    if (open >> k & 1u) found[k] = plain ? text.find(needles[k]) : findText(text, needles[k], at);
  }
#else
  for (std::size_t k = 0; k < 4; ++k) found[k] = text.find(needles[k]);
#endif
  return found;
}

}  // namespace id3sift::report
