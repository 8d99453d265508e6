#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The index of the first two zero bytes in a row in p[0, n): the z with
// p[z] == 0 and p[z + 1] == 0, z + 1 < n; n when there is none. Start codes
// and emulation-prevention bytes both sit behind such a pair, and in coded
// slice data pairs are rare while single zeros are common: scanning for the
// pair skips the data in blocks instead of stopping at every zero.
inline size_t findZeroPair(const unsigned char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto pairs = [&](size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero))));
  };
  // Each step reads 33 bytes from i on.
  while (i + 33 <= n) {
    const unsigned low = pairs(i);
    const unsigned high = pairs(i + 16);
    if ((low | high) != 0) return i + static_cast<size_t>(__builtin_ctz(low | (high << 16)));
    i += 32;
  }
  if (i + 17 <= n) {
    const unsigned low = pairs(i);
    if (low != 0) return i + static_cast<size_t>(__builtin_ctz(low));
    i += 16;
  }
#endif
  for (; i + 1 < n; ++i) {
    if (p[i] == 0 && p[i + 1] == 0) return i;
  }
  return n;
}
