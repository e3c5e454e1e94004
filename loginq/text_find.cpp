#include "loginq/text_find.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SYSOPKIT_FIND_AVX2 1
#endif

namespace sysopkit {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

// A needle of one byte, or the rest of the haystack after the blocks: the
// plain ways.
std::size_t FindOneByte(std::string_view haystack, char c) {
  const void* hit = std::memchr(haystack.data(), c, haystack.size());
  return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data())
                        : kNotFound;
}

std::size_t FindRest(std::string_view haystack, std::size_t from, std::string_view needle) {
  const std::size_t rest = haystack.substr(from).find(needle);
  return rest == kNotFound ? rest : from + rest;
}

// Whether the place holds the needle, given that its first and last bytes
// are there.
bool HoldsAt(const char* place, std::string_view needle) {
  return std::memcmp(place + 1, needle.data() + 1, needle.size() - 2) == 0;
}

// The blocks below look at many places at once: a place is a candidate when
// the needle's first and last bytes both stand where they would; candidates
// are checked whole. The needle's ends rarely both match by chance. Each
// gives the first place found, or sets from to where its blocks ended.

std::size_t FindIn16ByteBlocks(std::string_view haystack, std::string_view needle,
                               std::size_t& from) {
  std::size_t i = from;
#if defined(__SSE2__)
  const char* h = haystack.data();
  const std::size_t n = needle.size();
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[n - 1]);
  for (; i + n - 1 + 16 <= haystack.size(); i += 16) {
    const __m128i at_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    const __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last))));
    while (mask != 0) {
      const std::size_t place = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (HoldsAt(h + place, needle)) return place;
      mask &= mask - 1;
    }
  }
#endif
  from = i;
  return kNotFound;
}

#if defined(SYSOPKIT_FIND_AVX2)
// The candidates among the 32 places at h + i: a bit for each place whose
// byte is the needle's first and whose byte n - 1 on is its last.
__attribute__((target("avx2"))) inline __m256i CandidatesOf32(const char* at, std::size_t n,
                                                              __m256i first, __m256i last) {
  return _mm256_and_si256(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(at)), first),
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(at + n - 1)), last));
}

// 128 places a step, in four blocks of 32 told apart only when one holds a
// candidate: a step without one costs a few instructions, two loads a block.
__attribute__((target("avx2"))) std::size_t FindIn128ByteSteps(std::string_view haystack,
                                                               std::string_view needle,
                                                               std::size_t& from) {
  const char* h = haystack.data();
  const std::size_t n = needle.size();
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i last = _mm256_set1_epi8(needle[n - 1]);
  std::size_t i = from;
  for (; i + n - 1 + 128 <= haystack.size(); i += 128) {
    const __m256i b0 = CandidatesOf32(h + i, n, first, last);
    const __m256i b1 = CandidatesOf32(h + i + 32, n, first, last);
    const __m256i b2 = CandidatesOf32(h + i + 64, n, first, last);
    const __m256i b3 = CandidatesOf32(h + i + 96, n, first, last);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3));
    if (_mm256_testz_si256(any, any) != 0) continue;
    const __m256i blocks[] = {b0, b1, b2, b3};
    for (std::size_t k = 0; k < 4; ++k) {
      for (auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(blocks[k])); mask != 0;
           mask &= mask - 1) {
        const std::size_t place = i + 32 * k + static_cast<std::size_t>(__builtin_ctz(mask));
        if (HoldsAt(h + place, needle)) return place;
      }
    }
  }
  from = i;
  return kNotFound;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

std::size_t Find(std::string_view haystack, std::string_view needle, bool widest) {
  const std::size_t n = needle.size();
  if (n == 0) return 0;
  if (n > haystack.size()) return kNotFound;
  if (n == 1) return FindOneByte(haystack, needle[0]);
  std::size_t from = 0;
#if defined(SYSOPKIT_FIND_AVX2)
  if (widest && HasAvx2()) {
    const std::size_t found = FindIn128ByteSteps(haystack, needle, from);
    if (found != kNotFound) return found;
  }
#else
  (void)widest;
#endif
  const std::size_t found = FindIn16ByteBlocks(haystack, needle, from);
  return found != kNotFound ? found : FindRest(haystack, from, needle);
}

}  // namespace

std::size_t FindText(std::string_view haystack, std::string_view needle) {
  return Find(haystack, needle, true);
}

std::size_t FindTextIn16ByteBlocks(std::string_view haystack, std::string_view needle) {
  return Find(haystack, needle, false);
}

}  // namespace sysopkit
