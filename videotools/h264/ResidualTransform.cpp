// Inverse scan, scaling and the 4x4, 8x8 and DC inverse transforms of residual blocks.
#include "videotools/h264/ResidualTransform.h"

#include <emmintrin.h>

#include <cstring>

#include "videotools/h264/SampleClip.h"

namespace {

// Raster position (y * 4 + x) of each scan index.
const int32_t kZigZag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
const int32_t kField4x4[16] = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
// Raster position (y * 8 + x) of each scan index.
const int32_t kZigZag8x8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};
const int32_t kField8x8[64] = {
    0,  8,  16, 1,  9,  24, 32, 17, 2,  25, 40, 48, 56, 33, 10, 3,  18, 41, 49, 57, 26, 11,
    4,  19, 34, 42, 50, 58, 27, 12, 5,  20, 35, 43, 51, 59, 28, 13, 6,  21, 36, 44, 52, 60,
    29, 14, 22, 37, 45, 53, 61, 30, 7,  15, 38, 46, 54, 62, 23, 31, 39, 47, 55, 63,
};

// normAdjust4x4 values; columns: both coordinates even, both odd, otherwise.
const int32_t kScale4x4[6][3] = {
    {10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23},
};
const int32_t kScale8x8[6][6] = {
    {20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
    {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43},
};

int class4x4(int i, int j) {
  if ((i & 1) == 0 && (j & 1) == 0) return 0;
  if ((i & 1) == 1 && (j & 1) == 1) return 1;
  return 2;
}

int class8x8(int i, int j) {
  if (i % 4 == 0 && j % 4 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  if (i % 4 == 2 && j % 4 == 2) return 2;
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
  return 5;
}

struct ClassTables {
  uint8_t c4[16];
  uint8_t c8[64];
  ClassTables() {
    for (int p = 0; p < 16; ++p) c4[p] = static_cast<uint8_t>(class4x4(p / 4, p % 4));
    for (int p = 0; p < 64; ++p) c8[p] = static_cast<uint8_t>(class8x8(p / 8, p % 8));
  }
};
const ClassTables kClasses;

const uint8_t kFlat[6 * 64] = {
#define F16 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16
    F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16,
    F16, F16, F16, F16, F16, F16, F16, F16,
#undef F16
};

// One-dimensional 4-point inverse transform in place over a[0], a[s], a[2s], a[3s].
inline void idct4(int32_t* a, int s) {
  const int32_t d0 = a[0], d1 = a[s], d2 = a[2 * s], d3 = a[3 * s];
  const int32_t e0 = d0 + d2, e1 = d0 - d2;
  const int32_t e2 = (d1 >> 1) - d3, e3 = d1 + (d3 >> 1);
  a[0] = e0 + e3;
  a[s] = e1 + e2;
  a[2 * s] = e1 - e2;
  a[3 * s] = e0 - e3;
}

// One-dimensional 8-point inverse transform in place over a[k * s].
inline void idct8(int32_t* a, int s) {
  const int32_t d0 = a[0], d1 = a[s], d2 = a[2 * s], d3 = a[3 * s];
  const int32_t d4 = a[4 * s], d5 = a[5 * s], d6 = a[6 * s], d7 = a[7 * s];
  const int32_t e0 = d0 + d4;
  const int32_t e1 = -d3 + d5 - d7 - (d7 >> 1);
  const int32_t e2 = d0 - d4;
  const int32_t e3 = d1 + d7 - d3 - (d3 >> 1);
  const int32_t e4 = (d2 >> 1) - d6;
  const int32_t e5 = -d1 + d7 + d5 + (d5 >> 1);
  const int32_t e6 = d2 + (d6 >> 1);
  const int32_t e7 = d3 + d5 + d1 + (d1 >> 1);
  const int32_t f0 = e0 + e6;
  const int32_t f1 = e1 + (e7 >> 2);
  const int32_t f2 = e2 + e4;
  const int32_t f3 = e3 + (e5 >> 2);
  const int32_t f4 = e2 - e4;
  const int32_t f5 = (e3 >> 2) - e5;
  const int32_t f6 = e0 - e6;
  const int32_t f7 = e7 - (e1 >> 2);
  a[0] = f0 + f7;
  a[s] = f2 + f5;
  a[2 * s] = f4 + f3;
  a[3 * s] = f6 + f1;
  a[4 * s] = f6 - f1;
  a[5 * s] = f4 - f3;
  a[6 * s] = f2 - f5;
  a[7 * s] = f0 - f7;
}

// Conforming streams keep scaled coefficients within 16 bits; larger values
// only come from broken streams and are held where no sum can overflow.
inline int32_t clampScaled(int64_t v) {
  constexpr int64_t kLimit = 1 << 20;
  return static_cast<int32_t>(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v);
}

// For blocks of kCount coefficients (4x4 or 8x8): normAdjust of each scan index, for the frame
// (zig-zag) and field scans, by qP % 6; the index into a zig-zag ordered scaling list of each
// field scan index; the scan index of each raster position (y * 4 + x or y * 8 + x), frame and
// field scans.
template <int kCount>
struct ScanNorms {
  int16_t frame[6][kCount];
  int16_t field[6][kCount];
  uint8_t fieldWeight[kCount];
  uint8_t frameIndex[kCount];
  uint8_t fieldIndex[kCount];
  template <int kClassCount>
  ScanNorms(const int32_t* zigZag, const int32_t* fieldScan, const int32_t (&scale)[6][kClassCount],
            const uint8_t* classes) {
    for (int k = 0; k < kCount; ++k) {
      for (int m = 0; m < 6; ++m) {
        frame[m][k] = int16_t(scale[m][classes[zigZag[k]]]);
        field[m][k] = int16_t(scale[m][classes[fieldScan[k]]]);
      }
      frameIndex[zigZag[k]] = uint8_t(k);
      fieldIndex[fieldScan[k]] = uint8_t(k);
    }
    for (int k = 0; k < kCount; ++k)
      for (int z = 0; z < kCount; ++z)
        if (zigZag[z] == fieldScan[k]) fieldWeight[k] = uint8_t(z);
  }
};
const ScanNorms<16> kScanNorms(kZigZag4x4, kField4x4, kScale4x4, kClasses.c4);
const ScanNorms<64> kScanNorms8x8(kZigZag8x8, kField8x8, kScale8x8, kClasses.c8);

// Lanes of v limited to -kLimit..kLimit, as clampScaled does.
inline __m128i clampLanes(__m128i v) {
  const __m128i hi = _mm_set1_epi32(1 << 20), lo = _mm_set1_epi32(-(1 << 20));
  const __m128i above = _mm_cmpgt_epi32(v, hi);
  v = _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, v));
  const __m128i below = _mm_cmpgt_epi32(lo, v);
  return _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, v));
}

// Eight 16-bit levels times their factors, scaled by 2^(qP/6) against the
// block's 2^bits (4 for 4x4 blocks, 6 for 8x8) with the standard's rounding,
// stored as eight clamped 32-bit values.
inline void scaleLevels(__m128i levels, __m128i factors, int k6, int bits, int32_t* out) {
  const __m128i lo = _mm_mullo_epi16(levels, factors), hi = _mm_mulhi_epi16(levels, factors);
  __m128i v[2] = {_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi)};
  for (__m128i& x : v) {
    if (k6 >= bits) {
      // Clamping before the shift gives what clamping after it gives, without overflow.
      x = clampLanes(_mm_sll_epi32(clampLanes(x), _mm_cvtsi32_si128(k6 - bits)));
    } else {
      x = clampLanes(
          _mm_sra_epi32(_mm_add_epi32(x, _mm_set1_epi32(1 << (bits - 1 - k6))), _mm_cvtsi32_si128(bits - k6)));
    }
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(out), v[0]);
  _mm_store_si128(reinterpret_cast<__m128i*>(out + 4), v[1]);
}

inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

// idct4 over four lanes at once: lane i of a, b, c, d are one line's four values.
inline void idct4Lanes(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i e0 = _mm_add_epi32(a, c), e1 = _mm_sub_epi32(a, c);
  const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(b, 1), d), e3 = _mm_add_epi32(b, _mm_srai_epi32(d, 1));
  a = _mm_add_epi32(e0, e3);
  b = _mm_add_epi32(e1, e2);
  c = _mm_sub_epi32(e1, e2);
  d = _mm_sub_epi32(e0, e3);
}

// Four samples of pred widened to 32 bits.
inline __m128i predLanes(const uint8_t* pred) {
  int32_t v;
  std::memcpy(&v, pred, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}

// idct8 over four lanes at once: lane i of a[0..7] are one line's eight values.
inline void idct8Lanes(__m128i* a) {
  const __m128i d0 = a[0], d1 = a[1], d2 = a[2], d3 = a[3], d4 = a[4], d5 = a[5], d6 = a[6], d7 = a[7];
  const __m128i e0 = _mm_add_epi32(d0, d4);
  const __m128i e1 = _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(d5, d3), d7), _mm_srai_epi32(d7, 1));
  const __m128i e2 = _mm_sub_epi32(d0, d4);
  const __m128i e3 = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(d1, d7), d3), _mm_srai_epi32(d3, 1));
  const __m128i e4 = _mm_sub_epi32(_mm_srai_epi32(d2, 1), d6);
  const __m128i e5 = _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(d7, d1), d5), _mm_srai_epi32(d5, 1));
  const __m128i e6 = _mm_add_epi32(d2, _mm_srai_epi32(d6, 1));
  const __m128i e7 = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(d3, d5), d1), _mm_srai_epi32(d1, 1));
  const __m128i f0 = _mm_add_epi32(e0, e6);
  const __m128i f1 = _mm_add_epi32(e1, _mm_srai_epi32(e7, 2));
  const __m128i f2 = _mm_add_epi32(e2, e4);
  const __m128i f3 = _mm_add_epi32(e3, _mm_srai_epi32(e5, 2));
  const __m128i f4 = _mm_sub_epi32(e2, e4);
  const __m128i f5 = _mm_sub_epi32(_mm_srai_epi32(e3, 2), e5);
  const __m128i f6 = _mm_sub_epi32(e0, e6);
  const __m128i f7 = _mm_sub_epi32(e7, _mm_srai_epi32(e1, 2));
  a[0] = _mm_add_epi32(f0, f7);
  a[1] = _mm_add_epi32(f2, f5);
  a[2] = _mm_add_epi32(f4, f3);
  a[3] = _mm_add_epi32(f6, f1);
  a[4] = _mm_sub_epi32(f6, f1);
  a[5] = _mm_sub_epi32(f4, f3);
  a[6] = _mm_sub_epi32(f2, f5);
  a[7] = _mm_sub_epi32(f0, f7);
}

inline void store4(uint8_t* dst, __m128i packed) {
  const int32_t v = _mm_cvtsi128_si32(packed);
  std::memcpy(dst, &v, 4);
}

// idct4 over 16-bit lanes; only the low four lanes of each register are used.
inline void idct4Words(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i e0 = _mm_add_epi16(a, c), e1 = _mm_sub_epi16(a, c);
  const __m128i e2 = _mm_sub_epi16(_mm_srai_epi16(b, 1), d), e3 = _mm_add_epi16(b, _mm_srai_epi16(d, 1));
  a = _mm_add_epi16(e0, e3);
  b = _mm_add_epi16(e1, e2);
  c = _mm_sub_epi16(e1, e2);
  d = _mm_sub_epi16(e0, e3);
}

// Every value the 4x4 transform computes is a sum of the scaled coefficients times factors of
// size 1 or 1/2, give or take the halvings' rounding (under 3 in all). With the sizes of the
// coefficients adding up to kWordSum at most, they all stay within 16 bits, the rounding added
// before the final shift included.
constexpr int kWordSum = 32700;

// The fused 4x4 transform on 16-bit lanes, for blocks whose scaled coefficients are small enough
// (nearly all of them); false, with nothing written, for the others.
template <bool field>
inline bool addTransform4x4Words(const int16_t* scanLevels, const __m128i factor[2], const int16_t* norms, int qP,
                                 bool scaleDC, int32_t dc, const uint8_t* pred, uint8_t* dst, int dstStride) {
  const int k6 = qP / 6;
  // qP from 24 on multiplies the product by 2^(k6 - 4), below it divides it (rounded) by
  // 2^(4 - k6): each product is held to where that stays within 16 bits.
  const int up = qP >= 24 ? k6 - 4 : 0, down = qP >= 24 ? 0 : 4 - k6;
  const __m128i shiftUp = _mm_cvtsi32_si128(up), shiftDown = _mm_cvtsi32_si128(down);
  const __m128i round = _mm_set1_epi16(int16_t(down ? 1 << (down - 1) : 0));
  const __m128i limit = _mm_set1_epi16(int16_t(up ? 32767 >> up : 32752));
  const __m128i zero = _mm_setzero_si128();
  __m128i v[2];
  int outside = 0;  // a byte mask of the lanes beyond the limit, per half
  for (int half = 0; half < 2; ++half) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanLevels + 8 * half));
    const __m128i f =
        _mm_mullo_epi16(factor[half], _mm_loadu_si128(reinterpret_cast<const __m128i*>(norms + 8 * half)));
    const __m128i lo = _mm_mullo_epi16(c, f), hi = _mm_mulhi_epi16(c, f);
    // The product must fit 16 bits (its high half the sign of the low) and lie within the limit.
    const __m128i fits = _mm_cmpeq_epi16(hi, _mm_srai_epi16(lo, 15));
    const __m128i beyond = _mm_or_si128(_mm_cmpgt_epi16(lo, limit), _mm_cmpgt_epi16(_mm_sub_epi16(zero, limit), lo));
    outside |= _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(fits, _mm_set1_epi16(-1)), beyond)) << (16 * half);
    v[half] = _mm_sra_epi16(_mm_add_epi16(_mm_sll_epi16(lo, shiftUp), round), shiftDown);
  }
  if (!scaleDC) {
    // The DC lane's own check is void: the given DC takes its place.
    if (dc < -32767 || dc > 32767) return false;
    outside &= ~3;
    v[0] = _mm_insert_epi16(v[0], dc, 0);
  }
  if (outside) return false;
  // Sum of the sizes, as 32-bit lanes.
  const __m128i ones = _mm_set1_epi16(1);
  __m128i sizes = _mm_add_epi32(_mm_madd_epi16(_mm_max_epi16(v[0], _mm_sub_epi16(zero, v[0])), ones),
                                _mm_madd_epi16(_mm_max_epi16(v[1], _mm_sub_epi16(zero, v[1])), ones));
  sizes = _mm_add_epi32(sizes, _mm_shuffle_epi32(sizes, 0x4e));
  sizes = _mm_add_epi32(sizes, _mm_shuffle_epi32(sizes, 0xb1));
  if (_mm_cvtsi128_si32(sizes) > kWordSum) return false;
  alignas(16) int16_t scaled[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(scaled), v[0]);
  _mm_store_si128(reinterpret_cast<__m128i*>(scaled + 8), v[1]);
  // Columns of the raster block (lane i holds row i), from scalar loads of the vector stores.
  static constexpr uint8_t kFrame[16] = {0, 1, 5, 6, 2, 4, 7, 12, 3, 8, 11, 13, 9, 10, 14, 15};
  static constexpr uint8_t kField[16] = {0, 2, 8, 12, 1, 5, 9, 13, 3, 6, 10, 14, 4, 7, 11, 15};
  constexpr const uint8_t* at = field ? kField : kFrame;
  auto column = [&](int x) {
    return _mm_setr_epi16(scaled[at[x]], scaled[at[4 + x]], scaled[at[8 + x]], scaled[at[12 + x]], 0, 0, 0, 0);
  };
  __m128i r0 = column(0), r1 = column(1), r2 = column(2), r3 = column(3);
  // Rows first, then columns, as the standard orders them (the halvings make the order matter).
  idct4Words(r0, r1, r2, r3);
  const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpacklo_epi16(r2, r3);
  const __m128i rows01 = _mm_unpacklo_epi32(t0, t1), rows23 = _mm_unpackhi_epi32(t0, t1);
  r0 = rows01;
  r1 = _mm_unpackhi_epi64(rows01, rows01);
  r2 = rows23;
  r3 = _mm_unpackhi_epi64(rows23, rows23);
  idct4Words(r0, r1, r2, r3);
  const __m128i bias = _mm_set1_epi16(32);
  const __m128i res01 = _mm_srai_epi16(_mm_add_epi16(_mm_unpacklo_epi64(r0, r1), bias), 6);
  const __m128i res23 = _mm_srai_epi16(_mm_add_epi16(_mm_unpacklo_epi64(r2, r3), bias), 6);
  auto predRows = [&](const uint8_t* p) {
    int32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + 16, 4);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), _mm_setzero_si128());
  };
  const __m128i out = _mm_packus_epi16(_mm_add_epi16(res01, predRows(pred)), _mm_add_epi16(res23, predRows(pred + 32)));
  store4(dst, out);
  store4(dst + dstStride, _mm_srli_si128(out, 4));
  store4(dst + 2 * dstStride, _mm_srli_si128(out, 8));
  store4(dst + 3 * dstStride, _mm_srli_si128(out, 12));
  return true;
}

}  // namespace

const int32_t ResidualTransform::zigZagIndex4x4[16] = {0, 1, 5, 6, 2, 4, 7, 12,
                                                       3, 8, 11, 13, 9, 10, 14, 15};

const int32_t ResidualTransform::scanningZigZag[64] = {
    0, 1, 5, 6, 14, 15, 27, 28, 2, 4, 7, 13, 16, 26, 29, 42,
    3, 8, 12, 17, 25, 30, 41, 43, 9, 11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63,
};

int32_t ResidualTransform::normAdjust4x4(int m, int i, int j) { return kScale4x4[m][class4x4(i, j)]; }

int32_t ResidualTransform::normAdjust8x8(int m, int i, int j) { return kScale8x8[m][class8x8(i, j)]; }

void ResidualTransform::setContext(int comp, const uint8_t* lists4x4, const uint8_t* lists8x8,
                                   bool inter, bool field) {
  component = comp;
  const int iYCbCr = comp == 2 ? 0 : comp + 1;
  weights4x4 = (lists4x4 ? lists4x4 : kFlat) + 16 * (iYCbCr + (inter ? 3 : 0));
  weights8x8 = (lists8x8 ? lists8x8 : kFlat) + 64 * (inter ? 1 : 0);
  fieldScan = field;
}

void ResidualTransform::inverseScan4x4(const int32_t* levels) {
  const int32_t* scan = fieldScan ? kField4x4 : kZigZag4x4;
  for (int k = 0; k < 16; ++k) {
    const int p = scan[k];
    coefficients[(p >> 2) * 8 + (p & 3)] = levels[k];
  }
}

void ResidualTransform::transform4x4(const int16_t* levels, int qP, bool scaleDC) {
  int32_t wide[16];
  for (int k = 0; k < 16; ++k) wide[k] = levels[k];
  transform4x4(wide, qP, scaleDC);
}

void ResidualTransform::transform4x4(const int32_t* levels, int qP, bool scaleDC) {
  // Scaled coefficients, row-major 4x4; only non-zero levels cost work.
  int32_t d[16] = {};
  const int32_t* scan = fieldScan ? kField4x4 : kZigZag4x4;
  const int m = qP % 6;
  const int k6 = qP / 6;
  const int32_t* norm = kScale4x4[m];
  int nonZero = 0;
  bool onlyColumn0 = true;
  for (int k = 0; k < 16; ++k) {
    const int32_t c = levels[k];
    if (c == 0) continue;
    const int p = scan[k];
    int32_t v;
    if (p == 0 && !scaleDC) {
      v = clampScaled(c);
    } else {
      const int64_t cls = static_cast<int64_t>(c) * (weights4x4[zigZagIndex4x4[p]] * norm[kClasses.c4[p]]);
      v = clampScaled(qP >= 24 ? cls * (1 << (k6 - 4)) : (cls + (1 << (3 - k6))) >> (4 - k6));
    }
    if (v == 0) continue;
    d[p] = v;
    ++nonZero;
    if ((p & 3) != 0) onlyColumn0 = false;
  }
  for (int p = 0; p < 16; ++p) coefficients[(p >> 2) * 8 + (p & 3)] = d[p];

  if (nonZero == 0) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) residual[y * 8 + x] = 0;
    return;
  }
  if (nonZero == 1 && d[0] != 0) {
    const int32_t r = (d[0] + 32) >> 6;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) residual[y * 8 + x] = r;
    return;
  }
  if (onlyColumn0) {
    // Each row transform of (d0, 0, 0, 0) is flat; only column 0 remains.
    int32_t col[4] = {d[0], d[4], d[8], d[12]};
    idct4(col, 1);
    for (int y = 0; y < 4; ++y) {
      const int32_t r = (col[y] + 32) >> 6;
      for (int x = 0; x < 4; ++x) residual[y * 8 + x] = r;
    }
    return;
  }
  for (int y = 0; y < 4; ++y) idct4(d + 4 * y, 1);
  for (int x = 0; x < 4; ++x) idct4(d + x, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) residual[y * 8 + x] = (d[y * 4 + x] + 32) >> 6;
}

void ResidualTransform::transformLumaDC(const int16_t* levels, int qP) {
  const int32_t* scan = fieldScan ? kField4x4 : kZigZag4x4;
  int32_t c[16];
  for (int k = 0; k < 16; ++k) c[scan[k]] = levels[k];
  for (int p = 0; p < 16; ++p) coefficients[(p >> 2) * 8 + (p & 3)] = c[p];
  // f = H * c * H; H is symmetric, columns first then rows (exact either way).
  for (int x = 0; x < 4; ++x) {
    const int32_t a = c[x], b = c[4 + x], e = c[8 + x], g = c[12 + x];
    c[x] = a + b + e + g;
    c[4 + x] = a + b - e - g;
    c[8 + x] = a - b - e + g;
    c[12 + x] = a - b + e - g;
  }
  for (int y = 0; y < 4; ++y) {
    int32_t* r = c + 4 * y;
    const int32_t a = r[0], b = r[1], e = r[2], g = r[3];
    r[0] = a + b + e + g;
    r[1] = a + b - e - g;
    r[2] = a - b - e + g;
    r[3] = a - b + e - g;
  }
  const int64_t ls = weights4x4[0] * kScale4x4[qP % 6][0];
  const int k6 = qP / 6;
  for (int p = 0; p < 16; ++p) {
    const int64_t fls = c[p] * ls;
    residual[(p >> 2) * 8 + (p & 3)] =
        clampScaled(qP >= 36 ? fls * (1 << (k6 - 6)) : (fls + (1 << (5 - k6))) >> (6 - k6));
  }
}

void ResidualTransform::transformChromaDC(const int16_t* levels, int qP) {
  const int32_t c0 = levels[0], c1 = levels[1], c2 = levels[2], c3 = levels[3];
  const int32_t f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3,
                        c0 - c1 - c2 + c3};
  const int64_t ls = weights4x4[0] * kScale4x4[qP % 6][0];
  const int k6 = qP / 6;
  for (int b = 0; b < 4; ++b)
    residual[(b % 2) * 8 + b / 2] = clampScaled((f[b] * ls * (1 << k6)) >> 5);
}

void ResidualTransform::transform8x8(const int16_t* levels, int qP) {
  const int32_t* scan = fieldScan ? kField8x8 : kZigZag8x8;
  const int m = qP % 6;
  const int k6 = qP / 6;
  const int32_t* norm = kScale8x8[m];
  std::memset(coefficients, 0, sizeof(coefficients));
  int quadrant[4] = {0, 0, 0, 0};
  for (int k = 0; k < 64; ++k) {
    const int32_t c = levels[k];
    if (c == 0) continue;
    const int p = scan[k];
    const int64_t cls = static_cast<int64_t>(c) * (weights8x8[scanningZigZag[p]] * norm[kClasses.c8[p]]);
    const int32_t v =
        clampScaled(qP >= 36 ? cls * (1 << (k6 - 6)) : (cls + (1 << (5 - k6))) >> (6 - k6));
    if (v == 0) continue;
    coefficients[p] = v;
    ++quadrant[((p >> 5) << 1) | ((p & 7) >> 2)];
  }
  const int total = quadrant[0] + quadrant[1] + quadrant[2] + quadrant[3];
  if (total == 0) {
    std::memset(residual, 0, sizeof(residual));
    return;
  }
  if (total == 1 && coefficients[0] != 0) {
    const int32_t r = (coefficients[0] + 32) >> 6;
    for (int p = 0; p < 64; ++p) residual[p] = r;
    return;
  }
  if (total == quadrant[0]) {
    inverseTransform8x8Quadrant();
    return;
  }
  inverseTransform8x8();
}

void ResidualTransform::inverseTransform8x8() {
  std::memcpy(residual, coefficients, sizeof(residual));
  for (int y = 0; y < 8; ++y) idct8(residual + 8 * y, 1);
  for (int x = 0; x < 8; ++x) idct8(residual + x, 8);
  for (int p = 0; p < 64; ++p) residual[p] = (residual[p] + 32) >> 6;
}

void ResidualTransform::inverseTransform8x8Quadrant() {
  // Rows 4..7 are zero: their row transforms stay zero and are skipped.
  std::memcpy(residual, coefficients, sizeof(residual));
  for (int y = 0; y < 4; ++y) idct8(residual + 8 * y, 1);
  for (int x = 0; x < 8; ++x) idct8(residual + x, 8);
  for (int p = 0; p < 64; ++p) residual[p] = (residual[p] + 32) >> 6;
}

void ResidualTransform::addTransform4x4Plain(const int16_t* scanLevels, int32_t dc, int qP, bool scaleDC,
                                             const uint8_t* pred, uint8_t* dst, int dstStride) {
  int32_t list[16];
  for (int k = 0; k < 16; ++k) list[k] = scanLevels[k];
  if (!scaleDC) list[0] = dc;
  transform4x4(list, qP, scaleDC);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) dst[y * dstStride + x] = clip1(pred[y * 16 + x] + residual[y * 8 + x]);
}

void ResidualTransform::addTransform4x4(const int16_t* scanLevels, int32_t dc, int qP, bool scaleDC,
                                        const uint8_t* pred, uint8_t* dst, int dstStride) const {
  // Scaling in scan order: the zig-zag ordered list then lines up with the levels. Each factor
  // (at most 255 x 29) and each product of a 16-bit level by it fit the lanes exactly.
  const int m = qP % 6, k6 = qP / 6;
  // Factors and scaled values go from register to register or from vector stores to scalar
  // loads: a vector load over scalar stores waits for them to retire, and cost the most here.
  const __m128i zero = _mm_setzero_si128();
  __m128i factor[2];
  if (fieldScan) {
    const uint8_t* w = kScanNorms.fieldWeight;
    factor[0] = _mm_setr_epi16(weights4x4[w[0]], weights4x4[w[1]], weights4x4[w[2]], weights4x4[w[3]],
                               weights4x4[w[4]], weights4x4[w[5]], weights4x4[w[6]], weights4x4[w[7]]);
    factor[1] = _mm_setr_epi16(weights4x4[w[8]], weights4x4[w[9]], weights4x4[w[10]], weights4x4[w[11]],
                               weights4x4[w[12]], weights4x4[w[13]], weights4x4[w[14]], weights4x4[w[15]]);
  } else {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights4x4));
    factor[0] = _mm_unpacklo_epi8(w, zero);
    factor[1] = _mm_unpackhi_epi8(w, zero);
  }
  const int16_t* norms = fieldScan ? kScanNorms.field[m] : kScanNorms.frame[m];
  if (fieldScan ? addTransform4x4Words<true>(scanLevels, factor, norms, qP, scaleDC, dc, pred, dst, dstStride)
                : addTransform4x4Words<false>(scanLevels, factor, norms, qP, scaleDC, dc, pred, dst, dstStride))
    return;
  alignas(16) int32_t scaled[16];
  for (int half = 0; half < 2; ++half) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanLevels + 8 * half));
    const __m128i f =
        _mm_mullo_epi16(factor[half], _mm_loadu_si128(reinterpret_cast<const __m128i*>(norms + 8 * half)));
    scaleLevels(c, f, k6, 4, scaled + 8 * half);
  }
  if (!scaleDC) scaled[0] = clampScaled(dc);
  // Columns of the raster block (lane i holds row i), as the row transforms want them.
  const uint8_t* at = fieldScan ? kScanNorms.fieldIndex : kScanNorms.frameIndex;
  auto column = [&](int x) {
    return _mm_setr_epi32(scaled[at[x]], scaled[at[4 + x]], scaled[at[8 + x]], scaled[at[12 + x]]);
  };
  __m128i r0 = column(0), r1 = column(1), r2 = column(2), r3 = column(3);
  // Rows first, then columns, as the standard orders them (the halvings make the order matter).
  idct4Lanes(r0, r1, r2, r3);
  transpose4(r0, r1, r2, r3);
  idct4Lanes(r0, r1, r2, r3);
  const __m128i round = _mm_set1_epi32(32);
  r0 = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(r0, round), 6), predLanes(pred));
  r1 = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(r1, round), 6), predLanes(pred + 16));
  r2 = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(r2, round), 6), predLanes(pred + 32));
  r3 = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(r3, round), 6), predLanes(pred + 48));
  // Saturating packs clip as Clip1 does: to 16 bits keeps the order, then to 0..255.
  const __m128i out = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
  store4(dst, out);
  store4(dst + dstStride, _mm_srli_si128(out, 4));
  store4(dst + 2 * dstStride, _mm_srli_si128(out, 8));
  store4(dst + 3 * dstStride, _mm_srli_si128(out, 12));
}

void ResidualTransform::addTransform8x8Plain(const int16_t* levels, int qP, const uint8_t* pred, uint8_t* dst,
                                             int dstStride) {
  transform8x8(levels, qP);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * dstStride + x] = clip1(pred[y * 16 + x] + residual[y * 8 + x]);
}

void ResidualTransform::addTransform8x8(const int16_t* levels, int qP, const uint8_t* pred, uint8_t* dst,
                                        int dstStride) const {
  // Scaling in scan order, eight levels at a time: each factor (at most 255 x 58) and each
  // product of a 16-bit level by it fit the lanes exactly.
  const int m = qP % 6, k6 = qP / 6;
  const int16_t* norms = fieldScan ? kScanNorms8x8.field[m] : kScanNorms8x8.frame[m];
  const uint8_t* fw = kScanNorms8x8.fieldWeight;
  const __m128i zero = _mm_setzero_si128();
  alignas(16) int32_t scaled[64];
  for (int g = 0; g < 8; ++g) {
    __m128i w;
    if (fieldScan) {
      const uint8_t* i = fw + 8 * g;
      w = _mm_setr_epi16(weights8x8[i[0]], weights8x8[i[1]], weights8x8[i[2]], weights8x8[i[3]], weights8x8[i[4]],
                         weights8x8[i[5]], weights8x8[i[6]], weights8x8[i[7]]);
    } else {
      w = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights8x8 + 8 * g)), zero);
    }
    const __m128i f = _mm_mullo_epi16(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(norms + 8 * g)));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * g));
    scaleLevels(c, f, k6, 6, scaled + 8 * g);
  }
  // Columns of the raster block, rows 0-3 in lo and rows 4-7 in hi (lane i: row i or 4 + i),
  // built from scalar loads of the vector stores above.
  const uint8_t* at = fieldScan ? kScanNorms8x8.fieldIndex : kScanNorms8x8.frameIndex;
  __m128i lo[8], hi[8];
  for (int x = 0; x < 8; ++x) {
    lo[x] = _mm_setr_epi32(scaled[at[x]], scaled[at[8 + x]], scaled[at[16 + x]], scaled[at[24 + x]]);
    hi[x] = _mm_setr_epi32(scaled[at[32 + x]], scaled[at[40 + x]], scaled[at[48 + x]], scaled[at[56 + x]]);
  }
  // Row transforms (across the column registers), then back to rows: left holds columns 0-3 of
  // each row, right columns 4-7; then the column transforms.
  idct8Lanes(lo);
  idct8Lanes(hi);
  __m128i left[8] = {lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]};
  __m128i right[8] = {lo[4], lo[5], lo[6], lo[7], hi[4], hi[5], hi[6], hi[7]};
  transpose4(left[0], left[1], left[2], left[3]);
  transpose4(left[4], left[5], left[6], left[7]);
  transpose4(right[0], right[1], right[2], right[3]);
  transpose4(right[4], right[5], right[6], right[7]);
  idct8Lanes(left);
  idct8Lanes(right);
  const __m128i round = _mm_set1_epi32(32);
  for (int y = 0; y < 8; y += 2) {
    __m128i rows[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(left[y + k], round), 6),
                                        _mm_srai_epi32(_mm_add_epi32(right[y + k], round), 6));
      const __m128i p =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + (y + k) * 16)), zero);
      // Saturating steps clip as Clip1 does: a residual beyond 16 bits saturates to a value that
      // still clips to the same end.
      rows[k] = _mm_adds_epi16(r, p);
    }
    const __m128i out = _mm_packus_epi16(rows[0], rows[1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * dstStride), out);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 1) * dstStride), _mm_srli_si128(out, 8));
  }
}

void ResidualTransform::addFlatPlain(const int32_t* values, int groups, const uint8_t* pred, uint8_t* dst,
                                     int dstStride) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4 * groups; ++x) dst[y * dstStride + x] = clip1(pred[y * 16 + x] + values[x >> 2]);
}

void ResidualTransform::addFlat(const int32_t* values, int groups, const uint8_t* pred, uint8_t* dst,
                                int dstStride) {
  // Values held to 16 bits still clip to the same end once a sample is added.
  int16_t v[4] = {0, 0, 0, 0};
  for (int g = 0; g < groups; ++g) v[g] = int16_t(clip3(-32768, 32767, values[g]));
  const __m128i lo = _mm_setr_epi16(v[0], v[0], v[0], v[0], v[1], v[1], v[1], v[1]);
  const __m128i hi = _mm_setr_epi16(v[2], v[2], v[2], v[2], v[3], v[3], v[3], v[3]);
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 4; ++y) {
    const uint8_t* in = pred + y * 16;
    uint8_t* out = dst + y * dstStride;
    if (groups > 2) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i r = _mm_packus_epi16(_mm_adds_epi16(_mm_unpacklo_epi8(p, zero), lo),
                                         _mm_adds_epi16(_mm_unpackhi_epi8(p, zero), hi));
      if (groups == 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
      else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), r);
        store4(out + 8, _mm_srli_si128(r, 8));
      }
    } else {
      const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
      const __m128i r = _mm_packus_epi16(_mm_adds_epi16(_mm_unpacklo_epi8(p, zero), lo), zero);
      if (groups == 2)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), r);
      else
        store4(out, r);
    }
  }
}
