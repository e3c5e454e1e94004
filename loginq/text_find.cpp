#include "loginq/text_find.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sysopkit {

std::size_t FindText(std::string_view haystack, std::string_view needle) {
  const std::size_t n = needle.size();
  if (n == 0) return 0;
  if (n > haystack.size()) return std::string_view::npos;
  const char* h = haystack.data();
  if (n == 1) {
    const void* hit = std::memchr(h, needle[0], haystack.size());
    return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - h)
                          : std::string_view::npos;
  }
  std::size_t i = 0;
#if defined(__SSE2__)
  // Blocks of 16 places at once: a place is a candidate when the needle's
  // first and last bytes both stand where they would; candidates are checked
  // whole. The needle's ends rarely both match by chance.
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[n - 1]);
  for (; i + n - 1 + 16 <= haystack.size(); i += 16) {
    const __m128i at_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    const __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last))));
    while (mask != 0) {
      const std::size_t place = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(h + place + 1, needle.data() + 1, n - 2) == 0) return place;
      mask &= mask - 1;
    }
  }
#endif
  const std::size_t rest = haystack.substr(i).find(needle);
  return rest == std::string_view::npos ? rest : i + rest;
}

}  // namespace sysopkit
