#pragma once

// The luma deblocking arithmetic on 16-bit lanes, written once over a vector type: each source
// that includes this gets its own copy (internal linkage) compiled for that source's instruction
// set, so a wider form can sit beside the SSE2 one without sharing machine code.
#ifdef __SSE2__
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace {

// Which strengths the lanes of an edge hold: any mix, none of 4 (no strong filter to compute),
// or 4 in every lane (no tC clipping to compute). An edge has one kind: either side intra sets
// all its runs to 4 or 3.
enum class EdgeKind { Mixed, Normal, Strong };

// Eight 16-bit lanes in SSE2.
struct Lanes8 {
  using T = __m128i;
  static inline T zero() { return _mm_setzero_si128(); }
  static inline T set1(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static inline T add(T a, T b) { return _mm_add_epi16(a, b); }
  static inline T sub(T a, T b) { return _mm_sub_epi16(a, b); }
  template <int n>
  static inline T shl(T a) { return _mm_slli_epi16(a, n); }
  template <int n>
  static inline T sar(T a) { return _mm_srai_epi16(a, n); }
  static inline T and_(T a, T b) { return _mm_and_si128(a, b); }
  static inline T andnot(T a, T b) { return _mm_andnot_si128(a, b); }  // ~a & b
  static inline T or_(T a, T b) { return _mm_or_si128(a, b); }
  static inline T lt(T a, T b) { return _mm_cmplt_epi16(a, b); }
  static inline T eq(T a, T b) { return _mm_cmpeq_epi16(a, b); }
  static inline T min(T a, T b) { return _mm_min_epi16(a, b); }
  static inline T max(T a, T b) { return _mm_max_epi16(a, b); }
  static inline bool none(T a) { return _mm_movemask_epi8(a) == 0; }
};

template <class V>
inline typename V::T absDiffLanes(typename V::T a, typename V::T b) {
  const typename V::T d = V::sub(a, b);
  return V::max(d, V::sub(V::zero(), d));
}

template <class V>
inline typename V::T selectLanes(typename V::T mask, typename V::T a, typename V::T b) {
  return V::or_(V::and_(mask, a), V::andnot(mask, b));
}

// Lines in 16-bit lanes: v[0..7] = p3, p2, p1, p0, q0, q1, q2, q3; the filtered p2..q2 are
// written back into v[1..6]. bS and tC0 per lane. Returns false when no line is filtered.
template <EdgeKind kind, class V>
inline bool filterLumaLanes(typename V::T* v, typename V::T bS, typename V::T tc0, int alpha, int beta) {
  using T = typename V::T;
  const T zero = V::zero();
  const T p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
  const T a = V::set1(alpha), b = V::set1(beta);
  const T d0 = absDiffLanes<V>(p0, q0);
  T on = V::and_(V::lt(d0, a), V::and_(V::lt(absDiffLanes<V>(p1, p0), b), V::lt(absDiffLanes<V>(q1, q0), b)));
  if (kind != EdgeKind::Strong) on = V::andnot(V::eq(bS, zero), on);
  if (V::none(on)) return false;
  const T ap = V::lt(absDiffLanes<V>(p2, p0), b);
  const T aq = V::lt(absDiffLanes<V>(q2, q0), b);
  const T two = V::set1(2), four = V::set1(4), one = V::set1(1);
  const T p0q0 = V::add(p0, q0);
  if (kind == EdgeKind::Normal) {
    const T tc = V::add(tc0, V::add(V::and_(ap, one), V::and_(aq, one)));
    T delta = V::template sar<3>(V::add(V::add(V::template shl<2>(V::sub(q0, p0)), V::sub(p1, q1)), four));
    delta = V::min(V::max(delta, V::sub(zero, tc)), tc);
    const T ntc0 = V::sub(zero, tc0);
    const T avg = V::template sar<1>(V::add(p0q0, one));
    T dp1 = V::template sar<1>(V::sub(V::add(p2, avg), V::template shl<1>(p1)));
    T dq1 = V::template sar<1>(V::sub(V::add(q2, avg), V::template shl<1>(q1)));
    dp1 = V::and_(V::and_(on, ap), V::min(V::max(dp1, ntc0), tc0));
    dq1 = V::and_(V::and_(on, aq), V::min(V::max(dq1, ntc0), tc0));
    delta = V::and_(on, delta);
    v[2] = V::add(p1, dp1);
    v[3] = V::add(p0, delta);  // clipped by the final pack
    v[4] = V::sub(q0, delta);
    v[5] = V::add(q1, dq1);
    return true;
  }
  const T strongEdge = kind == EdgeKind::Strong ? V::eq(zero, zero) : V::eq(bS, four);
  // bS 4.
  const T strong = V::lt(d0, V::set1((alpha >> 2) + 2));
  const T pS = V::and_(ap, strong), qS = V::and_(aq, strong);
  const T p0s = V::template sar<3>(
      V::add(V::add(p2, V::template shl<1>(V::add(p1, p0q0))), V::add(q1, four)));
  const T p1s = V::template sar<2>(V::add(V::add(p2, p1), V::add(p0q0, two)));
  const T p2s = V::template sar<3>(V::add(V::add(V::template shl<1>(p3), V::add(V::template shl<1>(p2), p2)),
                                          V::add(V::add(p1, p0q0), four)));
  const T p0w = V::template sar<2>(V::add(V::add(V::template shl<1>(p1), p0), V::add(q1, two)));
  const T q0s = V::template sar<3>(
      V::add(V::add(q2, V::template shl<1>(V::add(q1, p0q0))), V::add(p1, four)));
  const T q1s = V::template sar<2>(V::add(V::add(q2, q1), V::add(p0q0, two)));
  const T q2s = V::template sar<3>(V::add(V::add(V::template shl<1>(q3), V::add(V::template shl<1>(q2), q2)),
                                          V::add(V::add(q1, p0q0), four)));
  const T q0w = V::template sar<2>(V::add(V::add(V::template shl<1>(q1), q0), V::add(p1, two)));
  if (kind == EdgeKind::Strong) {
    v[1] = selectLanes<V>(V::and_(on, pS), p2s, p2);
    v[2] = selectLanes<V>(V::and_(on, pS), p1s, p1);
    v[3] = selectLanes<V>(on, selectLanes<V>(pS, p0s, p0w), p0);
    v[4] = selectLanes<V>(on, selectLanes<V>(qS, q0s, q0w), q0);
    v[5] = selectLanes<V>(V::and_(on, qS), q1s, q1);
    v[6] = selectLanes<V>(V::and_(on, qS), q2s, q2);
    return true;
  }
  // bS below 4.
  const T tc = V::add(tc0, V::add(V::and_(ap, one), V::and_(aq, one)));
  T delta = V::template sar<3>(V::add(V::add(V::template shl<2>(V::sub(q0, p0)), V::sub(p1, q1)), four));
  delta = V::min(V::max(delta, V::sub(zero, tc)), tc);
  const T p0n = V::add(p0, delta), q0n = V::sub(q0, delta);  // clipped by the final pack
  const T ntc0 = V::sub(zero, tc0);
  const T avg = V::template sar<1>(V::add(p0q0, one));
  T dp1 = V::template sar<1>(V::sub(V::add(p2, avg), V::template shl<1>(p1)));
  T dq1 = V::template sar<1>(V::sub(V::add(q2, avg), V::template shl<1>(q1)));
  dp1 = V::min(V::max(dp1, ntc0), tc0);
  dq1 = V::min(V::max(dq1, ntc0), tc0);
  const T p1n = selectLanes<V>(ap, V::add(p1, dp1), p1);
  const T q1n = selectLanes<V>(aq, V::add(q1, dq1), q1);

  const T np0 = selectLanes<V>(strongEdge, selectLanes<V>(pS, p0s, p0w), p0n);
  const T np1 = selectLanes<V>(strongEdge, selectLanes<V>(pS, p1s, p1), p1n);
  const T np2 = selectLanes<V>(V::and_(strongEdge, pS), p2s, p2);
  const T nq0 = selectLanes<V>(strongEdge, selectLanes<V>(qS, q0s, q0w), q0n);
  const T nq1 = selectLanes<V>(strongEdge, selectLanes<V>(qS, q1s, q1), q1n);
  const T nq2 = selectLanes<V>(V::and_(strongEdge, qS), q2s, q2);
  v[1] = selectLanes<V>(on, np2, p2);
  v[2] = selectLanes<V>(on, np1, p1);
  v[3] = selectLanes<V>(on, np0, p0);
  v[4] = selectLanes<V>(on, nq0, q0);
  v[5] = selectLanes<V>(on, nq1, q1);
  v[6] = selectLanes<V>(on, nq2, q2);
  return true;
}

// Sixteen lines of eight bytes across a vertical edge (p3 .. q3) into eight vectors whose byte
// k is line k's sample: cols[i] holds sample i of every line.
inline void loadLines16x8(const uint8_t* first, int across, __m128i* cols) {
  __m128i t[8], u[8];
  for (int j = 0; j < 8; ++j)
    t[j] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + (2 * j) * across)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + (2 * j + 1) * across)));
  for (int m = 0; m < 4; ++m) {  // u[m]: samples 0..3 of lines 4m..4m+3; u[m + 4]: samples 4..7
    u[m] = _mm_unpacklo_epi16(t[2 * m], t[2 * m + 1]);
    u[m + 4] = _mm_unpackhi_epi16(t[2 * m], t[2 * m + 1]);
  }
  for (int h = 0; h < 2; ++h) {  // h 0: samples 0..3, 1: samples 4..7
    const __m128i* q = u + 4 * h;
    const __m128i a = _mm_unpacklo_epi32(q[0], q[1]), b = _mm_unpackhi_epi32(q[0], q[1]);  // lines 0..7
    const __m128i c = _mm_unpacklo_epi32(q[2], q[3]), d = _mm_unpackhi_epi32(q[2], q[3]);  // lines 8..15
    cols[4 * h + 0] = _mm_unpacklo_epi64(a, c);
    cols[4 * h + 1] = _mm_unpackhi_epi64(a, c);
    cols[4 * h + 2] = _mm_unpacklo_epi64(b, d);
    cols[4 * h + 3] = _mm_unpackhi_epi64(b, d);
  }
}

// The inverse of loadLines16x8: writes the eight samples of each of the sixteen lines.
inline void storeLines16x8(uint8_t* first, int across, const __m128i* cols) {
  for (int half = 0; half < 2; ++half) {  // lines 0..7, then 8..15
    __m128i w[4];
    for (int j = 0; j < 4; ++j)
      w[j] = half ? _mm_unpackhi_epi8(cols[2 * j], cols[2 * j + 1]) : _mm_unpacklo_epi8(cols[2 * j], cols[2 * j + 1]);
    const __m128i lo01 = _mm_unpacklo_epi16(w[0], w[1]), hi01 = _mm_unpackhi_epi16(w[0], w[1]);  // samples 0..3
    const __m128i lo23 = _mm_unpacklo_epi16(w[2], w[3]), hi23 = _mm_unpackhi_epi16(w[2], w[3]);  // samples 4..7
    const __m128i lines[4] = {_mm_unpacklo_epi32(lo01, lo23), _mm_unpackhi_epi32(lo01, lo23),
                              _mm_unpacklo_epi32(hi01, hi23), _mm_unpackhi_epi32(hi01, hi23)};
    uint8_t* row = first + 8 * half * across;
    for (int k = 0; k < 4; ++k) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + (2 * k) * across), lines[k]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + (2 * k + 1) * across), _mm_srli_si128(lines[k], 8));
    }
  }
}

// The eight sample rows p3 .. q3 of a 16-line luma edge, each vector holding one sample of
// every line, whether the edge is horizontal (across == 1) or vertical.
inline void loadEdgeRows(const uint8_t* q0, int step, int across, __m128i* rows) {
  if (across == 1) {
    for (int i = 0; i < 8; ++i) rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 + (i - 4) * step));
  } else {
    loadLines16x8(q0 - 4, across, rows);
  }
}

// Writes back what loadEdgeRows read. A horizontal edge writes only the rows the filter can change:
// p1 .. q1 when no line has strength 4, p2 .. q2 otherwise; a vertical one rewrites p3 and q3 unchanged.
inline void storeEdgeRows(uint8_t* q0, int step, int across, const __m128i* rows, bool none4) {
  if (across == 1) {
    const int first = none4 ? 2 : 1, last = none4 ? 6 : 7;
    for (int i = first; i < last; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(q0 + (i - 4) * step), rows[i]);
  } else {
    storeLines16x8(q0 - 4, across, rows);
  }
}

// Eight 16-bit lanes: two each of a, b, c, d.
inline __m128i pairLanes(int a, int b, int c, int d) {
  return _mm_set_epi16(static_cast<short>(d), static_cast<short>(d), static_cast<short>(c), static_cast<short>(c),
                       static_cast<short>(b), static_cast<short>(b), static_cast<short>(a), static_cast<short>(a));
}

// Chroma lines in 16-bit lanes: the filtered p0 and q0 (only those change in chroma), with the
// thresholds per lane. Returns false when no line is filtered.
template <class V>
inline bool filterChromaLanes(typename V::T p1, typename V::T p0, typename V::T q0, typename V::T q1,
                              typename V::T bs, typename V::T tc, typename V::T a, typename V::T b,
                              typename V::T& np0, typename V::T& nq0) {
  using T = typename V::T;
  const T zero = V::zero();
  const T on = V::andnot(V::eq(bs, zero),
                         V::and_(V::lt(absDiffLanes<V>(p0, q0), a),
                                 V::and_(V::lt(absDiffLanes<V>(p1, p0), b), V::lt(absDiffLanes<V>(q1, q0), b))));
  if (V::none(on)) {
    np0 = p0;
    nq0 = q0;
    return false;
  }
  const T two = V::set1(2), four = V::set1(4);
  const T strongEdge = V::eq(bs, four);
  const T p0s = V::template sar<2>(V::add(V::add(V::template shl<1>(p1), p0), V::add(q1, two)));
  const T q0s = V::template sar<2>(V::add(V::add(V::template shl<1>(q1), q0), V::add(p1, two)));
  T delta = V::template sar<3>(V::add(V::add(V::template shl<2>(V::sub(q0, p0)), V::sub(p1, q1)), four));
  delta = V::min(V::max(delta, V::sub(zero, tc)), tc);
  np0 = selectLanes<V>(on, selectLanes<V>(strongEdge, p0s, V::add(p0, delta)), p0);
  nq0 = selectLanes<V>(on, selectLanes<V>(strongEdge, q0s, V::sub(q0, delta)), q0);
  return true;
}

inline __m128i load4At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// The p1, p0, q0, q1 samples of the eight lines of a Cb edge and of the same Cr edge: out[i]
// holds sample i of Cb's lines in its low eight bytes and of Cr's in its high ones.
inline void loadChromaPair(const uint8_t* cb, const uint8_t* cr, int step, int across, __m128i out[4]) {
  if (across == 1) {
    for (int i = 0; i < 4; ++i)
      out[i] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + (i - 2) * step)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + (i - 2) * step)));
    return;
  }
  // Sixteen lines of p1 p0 q0 q1 (Cb lines 0..7, Cr lines 8..15) turned into four vectors of
  // one sample position each.
  __m128i g[4];
  for (int j = 0; j < 4; ++j) {
    const uint8_t* base = j < 2 ? cb : cr;
    const int k = 4 * (j & 1);
    const __m128i l01 = _mm_unpacklo_epi32(load4At(base + k * across - 2), load4At(base + (k + 1) * across - 2));
    const __m128i l23 = _mm_unpacklo_epi32(load4At(base + (k + 2) * across - 2), load4At(base + (k + 3) * across - 2));
    g[j] = _mm_unpacklo_epi64(l01, l23);
  }
  const __m128i t0 = _mm_unpacklo_epi8(g[0], g[1]), t1 = _mm_unpackhi_epi8(g[0], g[1]);
  const __m128i t2 = _mm_unpacklo_epi8(g[2], g[3]), t3 = _mm_unpackhi_epi8(g[2], g[3]);
  const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
  const __m128i lo01 = _mm_unpacklo_epi8(u0, u1), lo23 = _mm_unpackhi_epi8(u0, u1);  // Cb: p1 | p0, q0 | q1
  const __m128i hi01 = _mm_unpacklo_epi8(u2, u3), hi23 = _mm_unpackhi_epi8(u2, u3);  // Cr
  out[0] = _mm_unpacklo_epi64(lo01, hi01);
  out[1] = _mm_unpackhi_epi64(lo01, hi01);
  out[2] = _mm_unpacklo_epi64(lo23, hi23);
  out[3] = _mm_unpackhi_epi64(lo23, hi23);
}

// Writes back the filtered p0 and q0 bytes, laid out as loadChromaPair reads them.
inline void storeChromaPair(uint8_t* cb, uint8_t* cr, int step, int across, __m128i p0b, __m128i q0b) {
  if (across == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb - step), p0b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), q0b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr - step), _mm_srli_si128(p0b, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_srli_si128(q0b, 8));
    return;
  }
  // p0 and q0 of each line as one 16-bit word.
  const __m128i pairs[2] = {_mm_unpacklo_epi8(p0b, q0b), _mm_unpackhi_epi8(p0b, q0b)};
  for (int c = 0; c < 2; ++c) {
    uint8_t* base = (c ? cr : cb) - 1;
    alignas(16) uint16_t words[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), pairs[c]);
    for (int k = 0; k < 8; ++k) std::memcpy(base + k * across, &words[k], 2);
  }
}

}  // namespace
#endif
