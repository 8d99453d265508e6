// Deblocking tables and the luma and chroma edge filters, in SSE2 where the build has it, else line by line.
#include "videotools/h264/DeblockFilter.h"

#include <cstring>

#include "videotools/h264/DeblockLanes.h"


// Alpha by indexA 0 to 51; it is zero up to index 15.
const int32_t DeblockFilter::alphaTable[52] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   4,   4,
    5,  6,  7,  8,  9,  10, 12, 13, 15, 17, 20,  22,  25,  28,  32,  36,  40,  45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255,
};

// Beta by indexB 0 to 51; it is zero up to index 15.
const int32_t DeblockFilter::betaTable[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18,
};

// tC0 by bS - 1 (rows for bS 1 to 3) and indexA.
const int32_t DeblockFilter::tc0Table[3][52] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
     1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6, 6, 7, 8, 9, 10, 11, 13},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,
     1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 7, 8, 8, 10, 11, 12, 13, 15, 17},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1,
     1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 23, 25},
};

// QPc by qPI: equal up to 29, then rising more slowly to 39.
const int32_t DeblockFilter::chromaQpTable[52] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39,
};


// Fills alpha, beta and indexA, plus both chroma QPs, for each qp 0 to 51 with the given offsets
// clipped by clip51, and records the four offsets in key.
void DeblockFilter::ThresholdTable::build(int offsetA, int offsetB, int cbOffset, int crOffset) {
  key[0] = offsetA;
  key[1] = offsetB;
  key[2] = cbOffset;
  key[3] = crOffset;
  for (int qp = 0; qp < 52; ++qp) {
    const int indexA = clip51(qp + offsetA);
    byAverage[qp] = {int16_t(alphaTable[indexA]), int16_t(betaTable[clip51(qp + offsetB)]), int16_t(indexA)};
    chroma[0][qp] = uint8_t(chromaQp(qp, cbOffset));
    chroma[1][qp] = uint8_t(chromaQp(qp, crOffset));
  }
}

#ifdef __SSE2__
namespace {

// Eight 16-bit lanes: four of a, then four of b.
inline __m128i runLanes(int a, int b) {
  // set1 fills all eight lanes and unpacklo_epi64 keeps the low four of each, giving four lanes of
  // a and then four of b.
  return _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(a)), _mm_set1_epi16(static_cast<short>(b)));
}

// 8 x 8 bytes in the low halves: out[i] = column i of in.
inline void transpose8(const __m128i* in, __m128i* out) {
  // Interleaves at 8, 16 and then 32 bits. Afterwards v[i] holds columns 2i and 2i + 1 in its two
  // halves, and the 8-byte shift moves the upper column down.
  const __m128i t0 = _mm_unpacklo_epi8(in[0], in[1]), t1 = _mm_unpacklo_epi8(in[2], in[3]);
  const __m128i t2 = _mm_unpacklo_epi8(in[4], in[5]), t3 = _mm_unpacklo_epi8(in[6], in[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                        _mm_unpackhi_epi32(u1, u3)};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = v[i];
    out[2 * i + 1] = _mm_srli_si128(v[i], 8);
  }
}

}  // namespace

// Handles one chroma edge of eight lines, with bS per pair of lines. tC is tC0 + 1 for bS 1 to 3
// and 0 for bS 0 or 4. A horizontal edge (across == 1) loads its sample rows directly. A vertical
// edge loads 8 bytes from q0 - 4 on each line and transposes them, so cols[i] is position i from
// p3 to q3.
void DeblockFilter::filterChromaEdge(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                     int indexA) {
  alignas(16) int16_t bs[8], tc[8];
  for (int k = 0; k < 8; ++k) {
    const int s = bS[k >> 1];
    bs[k] = static_cast<int16_t>(s);
    tc[k] = static_cast<int16_t>(s > 0 && s < 4 ? tc0Table[s - 1][indexA] + 1 : 0);
  }
  const bool horizontal = across == 1;
  __m128i cols[8];  // p3 .. q3 of the 8 lines, bytes in the low halves
  if (horizontal) {
    // The chroma filter reads only p1 to q1, so only the rows at -2 to +1 steps are loaded.
    for (int i = 2; i < 6; ++i) cols[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q0 + (i - 4) * step));
  } else {
    __m128i lines[8];
    for (int k = 0; k < 8; ++k) lines[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q0 + k * across - 4));
    transpose8(lines, cols);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i p1 = _mm_unpacklo_epi8(cols[2], zero), p0 = _mm_unpacklo_epi8(cols[3], zero);
  const __m128i q0v = _mm_unpacklo_epi8(cols[4], zero), q1 = _mm_unpacklo_epi8(cols[5], zero);
  __m128i np0, nq0;
  // A false result leaves every sample unwritten.
  if (!filterChromaLanes<Lanes8>(p1, p0, q0v, q1, _mm_load_si128(reinterpret_cast<const __m128i*>(bs)),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(tc)), Lanes8::set1(alpha),
                                 Lanes8::set1(beta), np0, nq0))
    return;
  // The pack saturates the filtered values back into 0 to 255.
  cols[3] = _mm_packus_epi16(np0, zero);
  cols[4] = _mm_packus_epi16(nq0, zero);
  if (horizontal) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 - step), cols[3]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q0), cols[4]);
  } else {
    __m128i lines[8];
    transpose8(cols, lines);
    // Writes all 8 bytes of each line back; only the p0 and q0 columns differ from what was read.
    for (int k = 0; k < 8; ++k) _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 + k * across - 4), lines[k]);
  }
}


// Filters Cb and Cr in one pass with each plane's own alpha, beta and tC, and stores both planes
// together if either one changed.
void DeblockFilter::filterChromaEdgesSse2(uint8_t* cb, uint8_t* cr, int step, int across, const int8_t* bS,
                                          const int alpha[2], const int beta[2], const int indexA[2]) {
  // Lanes: line k of Cb in the low vector, of Cr in the high one; line k takes bS[k / 2].
  const __m128i bsv = pairLanes(bS[0], bS[1], bS[2], bS[3]);
  __m128i bytes[4];  // p1, p0, q0, q1
  loadChromaPair(cb, cr, step, across, bytes);
  const __m128i zero = _mm_setzero_si128();
  __m128i np0[2], nq0[2];
  bool any = false;
  for (int c = 0; c < 2; ++c) {
    const int iA = indexA[c];
    // Chroma tC is tC0 + 1 for bS 1 to 3 and 0 otherwise.
    const auto tcOf = [iA](int s) { return s > 0 && s < 4 ? tc0Table[s - 1][iA] + 1 : 0; };
    const __m128i tcv = pairLanes(tcOf(bS[0]), tcOf(bS[1]), tcOf(bS[2]), tcOf(bS[3]));
    __m128i v[4];
    // c = 0 widens the low bytes (Cb) and c = 1 the high bytes (Cr).
    for (int i = 0; i < 4; ++i) v[i] = c ? _mm_unpackhi_epi8(bytes[i], zero) : _mm_unpacklo_epi8(bytes[i], zero);
    any |= filterChromaLanes<Lanes8>(v[0], v[1], v[2], v[3], bsv, tcv, Lanes8::set1(alpha[c]), Lanes8::set1(beta[c]),
                                     np0[c], nq0[c]);
  }
  if (!any) return;
  storeChromaPair(cb, cr, step, across, _mm_packus_epi16(np0[0], np0[1]), _mm_packus_epi16(nq0[0], nq0[1]));
}

namespace {

// CPU support is probed once during static initialisation, and every later call dispatches on the
// stored result.
const bool kAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

bool DeblockFilter::haveAvx2() { return kAvx2; }

void DeblockFilter::filterChromaEdges(uint8_t* cb, uint8_t* cr, int step, int across, const int8_t* bS,
                                      const int alpha[2], const int beta[2], const int indexA[2]) {
  if (kAvx2)
    filterChromaEdgesAvx2(cb, cr, step, across, bS, alpha, beta, indexA);
  else
    filterChromaEdgesSse2(cb, cr, step, across, bS, alpha, beta, indexA);
}

void DeblockFilter::filterLumaEdge(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                   int indexA) {
  if (kAvx2)
    filterLumaEdgeAvx2(q0, step, across, bS, alpha, beta, indexA);
  else
    filterLumaEdgeSse2(q0, step, across, bS, alpha, beta, indexA);
}

void DeblockFilter::filterLumaEdgeSse2(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                       int indexA) {
  // Lane k of the vectors is line k of the edge; bS and tC0 per run of four lines.
  const auto tcOf = [indexA](int s) { return s > 0 && s < 4 ? tc0Table[s - 1][indexA] : 0; };
  const __m128i bsLo = runLanes(bS[0], bS[1]), bsHi = runLanes(bS[2], bS[3]);
  const __m128i tcLo = runLanes(tcOf(bS[0]), tcOf(bS[1])), tcHi = runLanes(tcOf(bS[2]), tcOf(bS[3]));
  __m128i rows[8];
  loadEdgeRows(q0, step, across, rows);
  const __m128i zero = _mm_setzero_si128();
  __m128i lo[8], hi[8];
  for (int i = 0; i < 8; ++i) {
    lo[i] = _mm_unpacklo_epi8(rows[i], zero);
    hi[i] = _mm_unpackhi_epi8(rows[i], zero);
  }
  // Only lines whose strength is below 4 change no more than p1..q1.
  const bool all4 = (bS[0] & bS[1] & bS[2] & bS[3]) == 4;
  const bool none4 = bS[0] != 4 && bS[1] != 4 && bS[2] != 4 && bS[3] != 4;
  // Uniform edges get the Strong or Normal variant, and only edges with a mix of strengths use
  // Mixed.
  const auto lanes = [&](__m128i* v, __m128i bs, __m128i tc) {
    return all4    ? filterLumaLanes<EdgeKind::Strong, Lanes8>(v, bs, tc, alpha, beta)
           : none4 ? filterLumaLanes<EdgeKind::Normal, Lanes8>(v, bs, tc, alpha, beta)
                   : filterLumaLanes<EdgeKind::Mixed, Lanes8>(v, bs, tc, alpha, beta);
  };
  bool any = false;
  // A half whose two bS are both zero is not filtered at all.
  if (bS[0] | bS[1]) any = lanes(lo, bsLo, tcLo);
  if (bS[2] | bS[3]) any |= lanes(hi, bsHi, tcHi);
  if (!any) return;
  // Rows 0 and 7 (p3 and q3) are never changed, so only rows 1 to 6 are repacked.
  for (int i = 1; i < 7; ++i) rows[i] = _mm_packus_epi16(lo[i], hi[i]);
  storeEdgeRows(q0, step, across, rows, none4);
}
#else
// Filters Cb and then Cr line by line, with the same bS.
void DeblockFilter::filterChromaEdges(uint8_t* cb, uint8_t* cr, int step, int across, const int8_t* bS,
                                      const int alpha[2], const int beta[2], const int indexA[2]) {
  filterChromaEdge(cb, step, across, bS, alpha[0], beta[0], indexA[0]);
  filterChromaEdge(cr, step, across, bS, alpha[1], beta[1], indexA[1]);
}

void DeblockFilter::filterChromaEdge(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                     int indexA) {
  // Eight lines, with bS per pair of lines; lines with bS 0 are skipped.
  for (int k = 0; k < 8; ++k) {
    const int s = bS[k >> 1];
    if (s) filterChromaLine(q0 + k * across, step, s, alpha, beta, indexA);
  }
}

// Without SSE2 the AVX2 paths are never chosen.
bool DeblockFilter::haveAvx2() { return false; }

// The Sse2 entry points forward to the line-by-line filters, so callers can name them in either
// build.
void DeblockFilter::filterChromaEdgesSse2(uint8_t* cb, uint8_t* cr, int step, int across, const int8_t* bS,
                                          const int alpha[2], const int beta[2], const int indexA[2]) {
  filterChromaEdges(cb, cr, step, across, bS, alpha, beta, indexA);
}

void DeblockFilter::filterLumaEdgeSse2(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                       int indexA) {
  filterLumaEdge(q0, step, across, bS, alpha, beta, indexA);
}

void DeblockFilter::filterLumaEdge(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                   int indexA) {
  // Sixteen lines, with bS per run of four; lines with bS 0 are skipped.
  for (int k = 0; k < 16; ++k) {
    const int s = bS[k >> 2];
    if (s) filterLumaLine(q0 + k * across, step, s, alpha, beta, indexA);
  }
}
#endif
