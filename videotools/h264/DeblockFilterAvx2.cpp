// The luma edge filter on all sixteen lines of an edge at once, in AVX2 for processors that have it.
#include "videotools/h264/DeblockFilter.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// Everything below, the shared lane arithmetic included, is compiled for AVX2; only called
// after DeblockFilter::haveAvx2.
#pragma GCC push_options
#pragma GCC target("avx2")
#include "videotools/h264/DeblockLanes.h"

namespace {

// Sixteen 16-bit lanes in AVX2.
struct Lanes16 {
  using T = __m256i;
  static inline T zero() { return _mm256_setzero_si256(); }
  static inline T set1(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static inline T add(T a, T b) { return _mm256_add_epi16(a, b); }
  static inline T sub(T a, T b) { return _mm256_sub_epi16(a, b); }
  template <int n>
  static inline T shl(T a) { return _mm256_slli_epi16(a, n); }
  template <int n>
  static inline T sar(T a) { return _mm256_srai_epi16(a, n); }
  static inline T and_(T a, T b) { return _mm256_and_si256(a, b); }
  static inline T andnot(T a, T b) { return _mm256_andnot_si256(a, b); }  // ~a & b
  static inline T or_(T a, T b) { return _mm256_or_si256(a, b); }
  static inline T lt(T a, T b) { return _mm256_cmpgt_epi16(b, a); }
  static inline T eq(T a, T b) { return _mm256_cmpeq_epi16(a, b); }
  static inline T min(T a, T b) { return _mm256_min_epi16(a, b); }
  static inline T max(T a, T b) { return _mm256_max_epi16(a, b); }
  static inline bool none(T a) { return _mm256_movemask_epi8(a) == 0; }
};

// Four runs of four lanes: run r holds value r.
inline __m256i runs(int r0, int r1, int r2, int r3) {
  const auto w = [](int v) { return static_cast<long long>(0x0001000100010001ull * uint16_t(v)); };
  return _mm256_setr_epi64x(w(r0), w(r1), w(r2), w(r3));
}

}  // namespace

void DeblockFilter::filterLumaEdgeAvx2(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                       int indexA) {
  const auto tcOf = [indexA](int s) { return s > 0 && s < 4 ? tc0Table[s - 1][indexA] : 0; };
  const __m256i bs = runs(bS[0], bS[1], bS[2], bS[3]);
  const __m256i tc = runs(tcOf(bS[0]), tcOf(bS[1]), tcOf(bS[2]), tcOf(bS[3]));
  __m128i rows[8];
  const bool horizontal = across == 1;
  if (horizontal) {
    for (int i = 0; i < 8; ++i) rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 + (i - 4) * step));
  } else {
    loadLines16x8(q0 - 4, across, rows);  // rows[0..7] hold p3 .. q3 of all 16 lines
  }
  __m256i v[8];
  for (int i = 0; i < 8; ++i) v[i] = _mm256_cvtepu8_epi16(rows[i]);
  const bool all4 = (bS[0] & bS[1] & bS[2] & bS[3]) == 4;
  const bool none4 = bS[0] != 4 && bS[1] != 4 && bS[2] != 4 && bS[3] != 4;
  if (all4)
    filterLumaLanes<EdgeKind::Strong, Lanes16>(v, bs, tc, alpha, beta);
  else if (none4)
    filterLumaLanes<EdgeKind::Normal, Lanes16>(v, bs, tc, alpha, beta);
  else
    filterLumaLanes<EdgeKind::Mixed, Lanes16>(v, bs, tc, alpha, beta);
  for (int i = 1; i < 7; ++i)
    rows[i] = _mm_packus_epi16(_mm256_castsi256_si128(v[i]), _mm256_extracti128_si256(v[i], 1));
  if (horizontal) {
    // Only lines whose strength is below 4 change no more than p1..q1.
    const int first = none4 ? 2 : 1, last = none4 ? 6 : 7;
    for (int i = first; i < last; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(q0 + (i - 4) * step), rows[i]);
  } else {
    storeLines16x8(q0 - 4, across, rows);  // p3 and q3 are rewritten unchanged
  }
}

#pragma GCC pop_options
#else
void DeblockFilter::filterLumaEdgeAvx2(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                       int indexA) {
  filterLumaEdge(q0, step, across, bS, alpha, beta, indexA);
}
#endif
