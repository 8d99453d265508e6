// Quarter-sample luma interpolation: the standard's per-sample formulas, separable passes, and SSE2.
#include "videotools/h264/LumaInterpolation.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "videotools/h264/SampleClip.h"

namespace lumainterpolation {

namespace {

inline int tap(const uint8_t* p, int step) {
  return p[0] - 5 * p[step] + 20 * p[2 * step] + 20 * p[3 * step] - 5 * p[4 * step] + p[5 * step];
}

// Luma samples of a w x h block (clause 8.4.2.2.1) into out (rows of 16), from a window
// whose sample (x, y) of the block is win[(y + 2) * W + x + 2]. One instance per fractional
// position keeps the choice out of the sample loop.
template <int kMode>
void plainMode(const uint8_t* win, int W, int w, int h, uint8_t* out) {
  auto G = [&](int x, int y) { return int(win[(y + 2) * W + x + 2]); };
  auto b1 = [&](int x, int y) { return tap(win + (y + 2) * W + x, 1); };
  auto h1 = [&](int x, int y) { return tap(win + y * W + x + 2, W); };
  auto j1 = [&](int x, int y) {
    int v[6];
    for (int k = 0; k < 6; ++k) v[k] = tap(win + (y + k) * W + x, 1);
    return v[0] - 5 * v[1] + 20 * v[2] + 20 * v[3] - 5 * v[4] + v[5];
  };
  auto half = [](int v) { return int(clip1((v + 16) >> 5)); };
  auto center = [](int v) { return int(clip1((v + 512) >> 10)); };
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out + y * 16;
    for (int x = 0; x < w; ++x) {
      int v;
      switch (kMode) {
        case 0: v = G(x, y); break;
        case 1: v = (G(x, y) + half(h1(x, y)) + 1) >> 1; break;
        case 2: v = half(h1(x, y)); break;
        case 3: v = (G(x, y + 1) + half(h1(x, y)) + 1) >> 1; break;
        case 4: v = (G(x, y) + half(b1(x, y)) + 1) >> 1; break;
        case 5: v = (half(b1(x, y)) + half(h1(x, y)) + 1) >> 1; break;
        case 6: v = (half(h1(x, y)) + center(j1(x, y)) + 1) >> 1; break;
        case 7: v = (half(h1(x, y)) + half(b1(x, y + 1)) + 1) >> 1; break;
        case 8: v = half(b1(x, y)); break;
        case 9: v = (half(b1(x, y)) + center(j1(x, y)) + 1) >> 1; break;
        case 10: v = center(j1(x, y)); break;
        case 11: v = (center(j1(x, y)) + half(b1(x, y + 1)) + 1) >> 1; break;
        case 12: v = (G(x + 1, y) + half(b1(x, y)) + 1) >> 1; break;
        case 13: v = (half(b1(x, y)) + half(h1(x + 1, y)) + 1) >> 1; break;
        case 14: v = (center(j1(x, y)) + half(h1(x + 1, y)) + 1) >> 1; break;
        default: v = (half(h1(x + 1, y)) + half(b1(x, y + 1)) + 1) >> 1; break;
      }
      o[x] = uint8_t(v);
    }
  }
}

// The same values from three intermediate arrays: horizontal six-tap sums of every window row
// the block needs (b, and the rows j filters vertically), vertical sums (h), and j from the
// horizontal sums. Integers throughout, so every sample equals the plain form's.
// The block width is a template argument so that every row loop has a fixed count the compiler
// turns into vector code.
template <int kMode, int w>
void fastMode(const uint8_t* win, int W, int h, uint8_t* out, int outStride) {
  constexpr bool needJ = kMode == 6 || kMode == 9 || kMode == 10 || kMode == 11 || kMode == 14;
  constexpr bool needB = needJ || kMode == 4 || kMode == 5 || kMode == 7 || kMode == 8 || kMode == 12 ||
                         kMode == 13 || kMode == 15;
  constexpr bool needH = kMode == 1 || kMode == 2 || kMode == 3 || kMode == 5 || kMode == 6 || kMode == 7 ||
                         kMode == 13 || kMode == 14 || kMode == 15;
  // h1 one column right (modes 13-15); b1 one row down (modes 7, 11, 15).
  constexpr int hCols = (kMode == 13 || kMode == 14 || kMode == 15) ? 1 : 0;
  constexpr int bRows = (kMode == 7 || kMode == 11 || kMode == 15) ? 1 : 0;
  if constexpr (kMode == 0) {
    for (int y = 0; y < h; ++y) std::memcpy(out + y * outStride, win + (y + 2) * W + 2, size_t(w));
    return;
  }
  int16_t hor[kWindowStride][16];  // hor[r][x]: horizontal sum on window row r, between columns x + 2 and x + 3
  int16_t ver[16][17];  // ver[y][x]: vertical sum on window column x + 2, between rows y + 2 and y + 3
  if constexpr (needB) {
    const int first = needJ ? 0 : 2, last = needJ ? h + 4 : h + 1 + bRows;
    for (int r = first; r <= last; ++r) {
      const uint8_t* p = win + r * W;
      for (int x = 0; x < w; ++x)
        hor[r][x] = int16_t(p[x] - 5 * p[x + 1] + 20 * p[x + 2] + 20 * p[x + 3] - 5 * p[x + 4] + p[x + 5]);
    }
  }
  if constexpr (needH) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* p = win + y * W + 2;
      for (int x = 0; x < w + hCols; ++x)
        ver[y][x] = int16_t(p[x] - 5 * p[x + W] + 20 * p[x + 2 * W] + 20 * p[x + 3 * W] - 5 * p[x + 4 * W] +
                            p[x + 5 * W]);
    }
  }
  auto half = [](int v) { return int(clip1((v + 16) >> 5)); };
  auto center = [](int v) { return int(clip1((v + 512) >> 10)); };
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out + y * outStride;
    const uint8_t* g = win + (y + 2) * W + 2;
    for (int x = 0; x < w; ++x) {
      int j = 0;
      if constexpr (needJ)
        j = hor[y][x] - 5 * hor[y + 1][x] + 20 * hor[y + 2][x] + 20 * hor[y + 3][x] - 5 * hor[y + 4][x] +
            hor[y + 5][x];
      int v;
      switch (kMode) {
        case 1: v = (g[x] + half(ver[y][x]) + 1) >> 1; break;
        case 2: v = half(ver[y][x]); break;
        case 3: v = (g[x + W] + half(ver[y][x]) + 1) >> 1; break;
        case 4: v = (g[x] + half(hor[y + 2][x]) + 1) >> 1; break;
        case 5: v = (half(hor[y + 2][x]) + half(ver[y][x]) + 1) >> 1; break;
        case 6: v = (half(ver[y][x]) + center(j) + 1) >> 1; break;
        case 7: v = (half(ver[y][x]) + half(hor[y + 3][x]) + 1) >> 1; break;
        case 8: v = half(hor[y + 2][x]); break;
        case 9: v = (half(hor[y + 2][x]) + center(j) + 1) >> 1; break;
        case 10: v = center(j); break;
        case 11: v = (center(j) + half(hor[y + 3][x]) + 1) >> 1; break;
        case 12: v = (g[x + 1] + half(hor[y + 2][x]) + 1) >> 1; break;
        case 13: v = (half(hor[y + 2][x]) + half(ver[y][x + 1]) + 1) >> 1; break;
        case 14: v = (center(j) + half(ver[y][x + 1]) + 1) >> 1; break;
        default: v = (half(ver[y][x + 1]) + half(hor[y + 3][x]) + 1) >> 1; break;
      }
      o[x] = uint8_t(v);
    }
  }
}

using Kernel = void (*)(const uint8_t*, int, int, int, uint8_t*);
const Kernel kPlain[16] = {plainMode<0>,  plainMode<1>,  plainMode<2>,  plainMode<3>,  plainMode<4>,  plainMode<5>,
                           plainMode<6>,  plainMode<7>,  plainMode<8>,  plainMode<9>,  plainMode<10>, plainMode<11>,
                           plainMode<12>, plainMode<13>, plainMode<14>, plainMode<15>};

using FastKernel = void (*)(const uint8_t*, int, int, uint8_t*, int);
template <int w>
constexpr FastKernel kFastOfWidth[16] = {fastMode<0, w>,  fastMode<1, w>,  fastMode<2, w>,  fastMode<3, w>,
                                         fastMode<4, w>,  fastMode<5, w>,  fastMode<6, w>,  fastMode<7, w>,
                                         fastMode<8, w>,  fastMode<9, w>,  fastMode<10, w>, fastMode<11, w>,
                                         fastMode<12, w>, fastMode<13, w>, fastMode<14, w>, fastMode<15, w>};

#ifdef __SSE2__
// Columns in groups of kLanes (8, or 4 for blocks 4 wide) in 16-bit lanes. Six-tap sums stay within
// -2550..10710, so 16 bits hold them; the centre sums of six of them need 32. Clip1 is the
// saturating pack to bytes, and (a + b + 1) >> 1 of two clipped samples is pavgb. Loads read only
// the samples the formulas name: kLanes + 5 per row.
template <int kLanes>
inline __m128i loadBytes(const uint8_t* p) {
  if constexpr (kLanes == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

template <int kLanes>
inline void storeBytes(uint8_t* p, __m128i v) {
  if constexpr (kLanes == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
  }
}

template <int kLanes>
inline __m128i widened(const uint8_t* p) {
  return _mm_unpacklo_epi8(loadBytes<kLanes>(p), _mm_setzero_si128());
}

// a - 5 b + 20 c + 20 d - 5 e + f per lane.
inline __m128i sixTapOf(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  const __m128i outer = _mm_add_epi16(a, f), mid = _mm_add_epi16(b, e), inner = _mm_add_epi16(c, d);
  return _mm_add_epi16(_mm_sub_epi16(outer, _mm_mullo_epi16(mid, _mm_set1_epi16(5))),
                       _mm_mullo_epi16(inner, _mm_set1_epi16(20)));
}

// p[0] - 5 p[1] + 20 p[2] + 20 p[3] - 5 p[4] + p[5], samples step apart, per lane.
template <int kLanes>
inline __m128i sixTap(const uint8_t* p, int step) {
  return sixTapOf(widened<kLanes>(p), widened<kLanes>(p + step), widened<kLanes>(p + 2 * step),
                  widened<kLanes>(p + 3 * step), widened<kLanes>(p + 4 * step), widened<kLanes>(p + 5 * step));
}

// Clip1((v + 16) >> 5) in the low bytes.
inline __m128i halfSample(__m128i v) {
  const __m128i r = _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(16)), 5);
  return _mm_packus_epi16(r, r);
}

// Clip1((j + 512) >> 10) of the six-tap over six horizontal sums, in the low bytes.
inline __m128i centreSample(const __m128i* s) {
  const __m128i ones = _mm_set1_epi16(1), fives = _mm_set1_epi16(-5), twenties = _mm_set1_epi16(20);
  const __m128i a = _mm_unpacklo_epi16(s[0], s[5]), b = _mm_unpacklo_epi16(s[1], s[4]),
                c = _mm_unpacklo_epi16(s[2], s[3]);
  const __m128i a2 = _mm_unpackhi_epi16(s[0], s[5]), b2 = _mm_unpackhi_epi16(s[1], s[4]),
                c2 = _mm_unpackhi_epi16(s[2], s[3]);
  const __m128i round = _mm_set1_epi32(512);
  const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(a, ones), _mm_madd_epi16(b, fives)),
                                   _mm_add_epi32(_mm_madd_epi16(c, twenties), round));
  const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(a2, ones), _mm_madd_epi16(b2, fives)),
                                   _mm_add_epi32(_mm_madd_epi16(c2, twenties), round));
  const __m128i r = _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
  return _mm_packus_epi16(r, r);
}

template <int kMode, int kLanes>
void sse2Columns(const uint8_t* win, int W, int h, uint8_t* out, int outStride) {
  constexpr bool needJ = kMode == 6 || kMode == 9 || kMode == 10 || kMode == 11 || kMode == 14;
  constexpr int hCol = (kMode == 13 || kMode == 14 || kMode == 15) ? 1 : 0;  // h one column right
  constexpr int bRow = (kMode == 7 || kMode == 11 || kMode == 15) ? 1 : 0;   // b one row down
  constexpr bool useH = kMode == 1 || kMode == 2 || kMode == 3 || kMode == 5 || kMode == 6 || kMode == 7 ||
                        kMode == 13 || kMode == 14 || kMode == 15;
  __m128i hor[kWindowStride];  // horizontal sums of window rows, for j
  if constexpr (needJ)
    for (int r = 0; r < h + 5; ++r) hor[r] = sixTap<kLanes>(win + r * W, 1);
  // The column h filters vertically, widened once per row: rows y to y + 4 before row y's sum.
  const uint8_t* column = win + 2 + hCol;
  __m128i r0, r1, r2, r3, r4;
  if constexpr (useH) {
    r0 = widened<kLanes>(column);
    r1 = widened<kLanes>(column + W);
    r2 = widened<kLanes>(column + 2 * W);
    r3 = widened<kLanes>(column + 3 * W);
    r4 = widened<kLanes>(column + 4 * W);
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* g = win + (y + 2) * W + 2;
    __m128i hSum = _mm_setzero_si128();
    if constexpr (useH) {
      const __m128i r5 = widened<kLanes>(column + (y + 5) * W);
      hSum = sixTapOf(r0, r1, r2, r3, r4, r5);
      r0 = r1;
      r1 = r2;
      r2 = r3;
      r3 = r4;
      r4 = r5;
    }
    __m128i v;
    if constexpr (kMode == 1 || kMode == 3 || kMode == 4 || kMode == 12) {
      const __m128i full = loadBytes<kLanes>(g + (kMode == 3 ? W : 0) + (kMode == 12 ? 1 : 0));
      const __m128i other = kMode <= 3 ? halfSample(hSum) : halfSample(sixTap<kLanes>(win + (y + 2) * W, 1));
      v = _mm_avg_epu8(full, other);
    } else if constexpr (kMode == 2) {
      v = halfSample(hSum);
    } else if constexpr (kMode == 8) {
      v = halfSample(sixTap<kLanes>(win + (y + 2) * W, 1));
    } else if constexpr (kMode == 10) {
      v = centreSample(hor + y);
    } else {
      // Two of b (maybe a row down), h (maybe a column right) and j, averaged.
      const bool useB = kMode == 5 || kMode == 7 || kMode == 9 || kMode == 11 || kMode == 13 || kMode == 15;
      __m128i parts[2];
      int n = 0;
      if (useB) parts[n++] = halfSample(sixTap<kLanes>(win + (y + 2 + bRow) * W, 1));
      if (useH) parts[n++] = halfSample(hSum);
      if (needJ) parts[n++] = centreSample(hor + y);
      v = _mm_avg_epu8(parts[0], parts[1]);
    }
    storeBytes<kLanes>(out + y * outStride, v);
  }
}

template <int kMode>
void sse2Mode(const uint8_t* win, int W, int w, int h, uint8_t* out, int outStride) {
  if (w == 4) {
    sse2Columns<kMode, 4>(win, W, h, out, outStride);
    return;
  }
  for (int x = 0; x < w; x += 8) sse2Columns<kMode, 8>(win + x, W, h, out + x, outStride);
}

using Sse2Kernel = void (*)(const uint8_t*, int, int, int, uint8_t*, int);
const Sse2Kernel kSse2[16] = {nullptr,      sse2Mode<1>,  sse2Mode<2>,  sse2Mode<3>,  sse2Mode<4>,  sse2Mode<5>,
                              sse2Mode<6>,  sse2Mode<7>,  sse2Mode<8>,  sse2Mode<9>,  sse2Mode<10>, sse2Mode<11>,
                              sse2Mode<12>, sse2Mode<13>, sse2Mode<14>, sse2Mode<15>};
#endif

void runFast(int mode, const uint8_t* window, int stride, int w, int h, uint8_t* out, int outStride) {
#ifdef __SSE2__
  if (mode != 0) {
    kSse2[mode](window, stride, w, h, out, outStride);
    return;
  }
#endif
  if (w == 16) kFastOfWidth<16>[mode](window, stride, h, out, outStride);
  else if (w == 8) kFastOfWidth<8>[mode](window, stride, h, out, outStride);
  else kFastOfWidth<4>[mode](window, stride, h, out, outStride);
}

}  // namespace

void plain(int xFrac, int yFrac, const uint8_t* window, int w, int h, uint8_t* out) {
  kPlain[(xFrac & 3) * 4 + (yFrac & 3)](window, kWindowStride, w, h, out);
}

void fast(int xFrac, int yFrac, const uint8_t* window, int w, int h, uint8_t* out) {
  runFast((xFrac & 3) * 4 + (yFrac & 3), window, kWindowStride, w, h, out, 16);
}

void fast(int xFrac, int yFrac, const uint8_t* window, int stride, int w, int h, uint8_t* out, int outStride) {
  runFast((xFrac & 3) * 4 + (yFrac & 3), window, stride, w, h, out, outStride);
}

}  // namespace lumainterpolation
