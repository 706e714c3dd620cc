// Finds every "MZ" pair in a buffer: the hot loop of the scanner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veridune {

// Calls visit(j) for every j < n - 1, ascending, with data[j] == 'M' and data[j+1] == 'Z'.
// visit returns false to stop; FindPairs then returns false too.
template <typename Visit>
bool FindPairs(const std::uint8_t* data, std::size_t n, Visit&& visit) {
  std::size_t j = 0;
#if defined(__SSE2__)
  // Sixteen positions at a time: a bit for each j where data[j] is M and data[j+1] is Z.
  const __m128i m = _mm_set1_epi8('M');
  const __m128i z = _mm_set1_epi8('Z');
  for (; j + 17 <= n; j += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, m), _mm_cmpeq_epi8(next, z))));
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (!visit(j + bit)) return false;
      mask &= mask - 1;
    }
  }
#endif
  while (j + 1 < n) {
    const void* found = std::memchr(data + j + 1, 'Z', n - j - 1);
    if (found == nullptr) break;
    const std::size_t z_at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    if (data[z_at - 1] == 'M' && !visit(z_at - 1)) return false;
    j = z_at;
  }
  return true;
}

}  // namespace veridune
