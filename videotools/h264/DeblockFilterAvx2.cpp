// The luma edge filter on all sixteen lines of an edge at once, in AVX2 for processors that have it.
#include "videotools/h264/DeblockFilter.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// Everything below, the shared lane arithmetic included, is compiled for AVX2; only called
// after DeblockFilter::haveAvx2. Clang ignores GCC's target pragma: it gives each function of
// the region the target attribute instead, so the standard headers come in before the region.
#if defined(__clang__)
#include <cstdint>
#include <cstring>
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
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
  // AVX2 has no 16-bit less-than compare, so a < b is computed as b > a, giving all ones in each
  // lane where it holds.
  static inline T lt(T a, T b) { return _mm256_cmpgt_epi16(b, a); }
  static inline T eq(T a, T b) { return _mm256_cmpeq_epi16(a, b); }
  static inline T min(T a, T b) { return _mm256_min_epi16(a, b); }
  static inline T max(T a, T b) { return _mm256_max_epi16(a, b); }
  // movemask gathers the top bit of every byte, so zero means no lane of the mask is set; the lane
  // filters use this to return early.
  static inline bool none(T a) { return _mm256_movemask_epi8(a) == 0; }
};

// Four runs of four lanes: run r holds value r.
inline __m256i runs(int r0, int r1, int r2, int r3) {
  const auto w = [](int v) { return static_cast<long long>(0x0001000100010001ull * uint16_t(v)); };
  return _mm256_setr_epi64x(w(r0), w(r1), w(r2), w(r3));
}

// lo becomes lanes 0..7 and hi lanes 8..15; the cast leaves the upper half undefined until the
// insert fills it.
inline __m256i halves(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }

}  // namespace

void DeblockFilter::filterLumaEdgeAvx2(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                       int indexA) {
  // Only bS 1..3 have a tC0; lanes of bS 0 or 4 get 0, which the off mask or the strong formulas
  // never use.
  const auto tcOf = [indexA](int s) { return s > 0 && s < 4 ? tc0Table[s - 1][indexA] : 0; };
  const __m256i bs = runs(bS[0], bS[1], bS[2], bS[3]);
  const __m256i tc = runs(tcOf(bS[0]), tcOf(bS[1]), tcOf(bS[2]), tcOf(bS[3]));
  __m128i rows[8];
  loadEdgeRows(q0, step, across, rows);
  __m256i v[8];
  // Byte k becomes lane k, so lane k is line k; 16 bits hold sums such as 2*p3 + 3*p2 + p1 + p0 +
  // q0 + 4, at most 2044.
  for (int i = 0; i < 8; ++i) v[i] = _mm256_cvtepu8_epi16(rows[i]);
  // With strengths 0..4 the AND is 4 only when all four are 4; 4 & 3, for instance, is 0.
  const bool all4 = (bS[0] & bS[1] & bS[2] & bS[3]) == 4;
  const bool none4 = bS[0] != 4 && bS[1] != 4 && bS[2] != 4 && bS[3] != 4;
  // Strong skips the bS-0 mask and the tC arithmetic, Normal skips the bS-4 formulas, and Mixed
  // computes both and picks per lane.
  const bool any = all4    ? filterLumaLanes<EdgeKind::Strong, Lanes16>(v, bs, tc, alpha, beta)
                   : none4 ? filterLumaLanes<EdgeKind::Normal, Lanes16>(v, bs, tc, alpha, beta)
                           : filterLumaLanes<EdgeKind::Mixed, Lanes16>(v, bs, tc, alpha, beta);
  // No line passed the alpha and beta tests, so memory is left as loaded.
  if (!any) return;
  // Only p2..q2 can change; packus clamps each lane to 0..255, the clip1 that filterLumaLanes
  // leaves to this step, and keeps lines in order.
  for (int i = 1; i < 7; ++i)
    rows[i] = _mm_packus_epi16(_mm256_castsi256_si128(v[i]), _mm256_extracti128_si256(v[i], 1));
  storeEdgeRows(q0, step, across, rows, none4);
}

void DeblockFilter::filterChromaEdgesAvx2(uint8_t* cb, uint8_t* cr, int step, int across, const int8_t* bS,
                                          const int alpha[2], const int beta[2], const int indexA[2]) {
  // Lanes 0..7: Cb's lines, 8..15: Cr's; line k takes bS[k / 2], the thresholds are per plane.
  const __m256i bs = _mm256_broadcastsi128_si256(pairLanes(bS[0], bS[1], bS[2], bS[3]));
  __m128i tcv[2];
  for (int c = 0; c < 2; ++c) {
    const int iA = indexA[c];
    // Chroma uses tC0 + 1, as filterChromaLine does, with each plane's own indexA.
    const auto tcOf = [iA](int s) { return s > 0 && s < 4 ? tc0Table[s - 1][iA] + 1 : 0; };
    tcv[c] = pairLanes(tcOf(bS[0]), tcOf(bS[1]), tcOf(bS[2]), tcOf(bS[3]));
  }
  // Cb's threshold fills lanes 0..7 and Cr's lanes 8..15, the same split loadChromaPair gives the
  // samples.
  const __m256i a = halves(_mm_set1_epi16(static_cast<short>(alpha[0])), _mm_set1_epi16(static_cast<short>(alpha[1])));
  const __m256i b = halves(_mm_set1_epi16(static_cast<short>(beta[0])), _mm_set1_epi16(static_cast<short>(beta[1])));
  __m128i bytes[4];  // p1, p0, q0, q1
  loadChromaPair(cb, cr, step, across, bytes);
  __m256i v[4];
  for (int i = 0; i < 4; ++i) v[i] = _mm256_cvtepu8_epi16(bytes[i]);
  __m256i np0, nq0;
  // On false no line of either plane passed, so neither plane is written.
  if (!filterChromaLanes<Lanes16>(v[0], v[1], v[2], v[3], bs, halves(tcv[0], tcv[1]), a, b, np0, nq0)) return;
  // The packs clamp to 0..255 and put Cb's eight lines in the low bytes and Cr's in the high ones,
  // as storeChromaPair expects.
  storeChromaPair(cb, cr, step, across, _mm_packus_epi16(_mm256_castsi256_si128(np0), _mm256_extracti128_si256(np0, 1)),
                  _mm_packus_epi16(_mm256_castsi256_si128(nq0), _mm256_extracti128_si256(nq0, 1)));
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
// Without SSE2 on x86 the AVX2 entry points forward to the general ones, so callers keep one call
// path.
void DeblockFilter::filterLumaEdgeAvx2(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                       int indexA) {
  filterLumaEdge(q0, step, across, bS, alpha, beta, indexA);
}

void DeblockFilter::filterChromaEdgesAvx2(uint8_t* cb, uint8_t* cr, int step, int across, const int8_t* bS,
                                          const int alpha[2], const int beta[2], const int indexA[2]) {
  filterChromaEdges(cb, cr, step, across, bS, alpha, beta, indexA);
}
#endif
