// Intra prediction samples: 4x4 and 8x8 (with reference filtering), 16x16 and chroma modes.
#include "videotools/h264/IntraPredictor.h"

#include <emmintrin.h>

#include <cstring>

#include "videotools/h264/SampleClip.h"

namespace {

constexpr int32_t kNA = IntraReferenceSamples::kUnavailable;

bool allAvailable(const int32_t* v, int n) {
  for (int i = 0; i < n; ++i)
    if (v[i] == kNA) return false;
  return true;
}

// DC of n top and n left samples; sides count only when whole.
int32_t dcValue(const int32_t* top, const int32_t* left, int n, int log2n) {
  const bool t = allAvailable(top, n), l = allAvailable(left, n);
  int32_t sum = 0;
  if (t)
    for (int i = 0; i < n; ++i) sum += top[i];
  if (l)
    for (int i = 0; i < n; ++i) sum += left[i];
  if (t && l) return (sum + n) >> (log2n + 1);
  if (t || l) return (sum + (n >> 1)) >> log2n;
  return 128;
}

// Sum of N samples rows stride apart; unrolled, so the loads go out together.
template <int N>
inline int32_t columnSum(const uint8_t* p, int stride) {
  int32_t sum = 0;
#pragma GCC unroll 16
  for (int i = 0; i < N; ++i) sum += p[i * stride];
  return sum;
}

// Sum of 16 samples in a row.
inline int32_t topSum16(const uint8_t* p) {
  const __m128i sums = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  return _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums)));
}

// Sums of samples 0-3 and 4-7 of a row.
inline void topSums4(const uint8_t* p, int32_t& first, int32_t& second) {
  // The two halves apart in the two 64-bit lanes, each summed there.
  const __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i sums = _mm_sad_epu8(_mm_unpacklo_epi32(row, _mm_setzero_si128()), _mm_setzero_si128());
  first = _mm_cvtsi128_si32(sums);
  second = _mm_extract_epi16(sums, 4);
}

// N rows of N samples, row y being the low N bytes of rowAt(y); the loop unrolls, so rows that
// do not change stay in a register.
template <int N, typename F>
inline void storeRows(uint8_t* out, int outStride, F rowAt) {
#pragma GCC unroll 16
  for (int y = 0; y < N; ++y) {
    if (N == 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * outStride), rowAt(y));
    else
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * outStride), rowAt(y));
  }
}

// Rows of a plane prediction: Clip1((base + b * (x - xc) + c * (y - yc)) >> 5), base holding a + 16.
// With 8-bit samples every term stays within 16 bits (below 20,000 in size), so 16-bit lanes
// are exact and the saturating pack is Clip1.
template <int N>
void planeRows(int32_t base, int32_t b, int32_t c, uint8_t* out, int outStride) {
  constexpr int xc = N / 2 - 1;
  const __m128i bx0 = _mm_mullo_epi16(_mm_set1_epi16(int16_t(b)),
                                      _mm_setr_epi16(-xc, 1 - xc, 2 - xc, 3 - xc, 4 - xc, 5 - xc, 6 - xc, 7 - xc));
  const __m128i bx1 = _mm_add_epi16(bx0, _mm_set1_epi16(int16_t(8 * b)));
  for (int y = 0; y < N; ++y) {
    const __m128i row = _mm_set1_epi16(int16_t(base + c * (y - xc)));
    const __m128i v0 = _mm_srai_epi16(_mm_add_epi16(bx0, row), 5);
    if (N == 16) {
      const __m128i v1 = _mm_srai_epi16(_mm_add_epi16(bx1, row), 5);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * outStride), _mm_packus_epi16(v0, v1));
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * outStride), _mm_packus_epi16(v0, v0));
    }
  }
}

}  // namespace

namespace {

// predictNxN for one block size. The loops unroll completely, so each sample's case is settled
// when compiling. Each row is built in a register and stored whole: reconstruction reads the
// rows back at once, and a load over several single-byte stores waits until they have retired.
template <int n>
void predictBlock(const IntraReferenceSamples& s, int mode, uint8_t* out) {
  auto fill = [&](auto value) {
#pragma GCC unroll 8
    for (int y = 0; y < n; ++y) {
      uint64_t row = 0;
#pragma GCC unroll 8
      for (int x = 0; x < n; ++x) row |= uint64_t(uint8_t(value(x, y))) << (8 * x);
      std::memcpy(out + y * 16, &row, size_t(n));
    }
  };
  switch (mode) {
    case 0:  // Vertical
      fill([&](int x, int) { return s.top[x]; });
      break;
    case 1:  // Horizontal
      fill([&](int, int y) { return s.left[y]; });
      break;
    case 2: {  // DC
      const int32_t dc = dcValue(s.top, s.left, n, n == 8 ? 3 : 2);
      fill([&](int, int) { return dc; });
      break;
    }
    case 3:  // Diagonal_Down_Left
      fill([&](int x, int y) {
        if (x == n - 1 && y == n - 1) return (s.top[2 * n - 2] + 3 * s.top[2 * n - 1] + 2) >> 2;
        return (s.top[x + y] + 2 * s.top[x + y + 1] + s.top[x + y + 2] + 2) >> 2;
      });
      break;
    case 4:  // Diagonal_Down_Right
      fill([&](int x, int y) {
        if (x > y) return (s.t(x - y - 2) + 2 * s.t(x - y - 1) + s.t(x - y) + 2) >> 2;
        if (x < y) return (s.l(y - x - 2) + 2 * s.l(y - x - 1) + s.l(y - x) + 2) >> 2;
        return (s.top[0] + 2 * s.corner + s.left[0] + 2) >> 2;
      });
      break;
    case 5:  // Vertical_Right
      fill([&](int x, int y) {
        const int z = 2 * x - y;
        const int i = x - (y >> 1);
        if (z >= 0 && (z & 1) == 0) return (s.t(i - 1) + s.t(i) + 1) >> 1;
        if (z >= 0) return (s.t(i - 2) + 2 * s.t(i - 1) + s.t(i) + 2) >> 2;
        if (z == -1) return (s.left[0] + 2 * s.corner + s.top[0] + 2) >> 2;
        return (s.l(y - 2 * x - 1) + 2 * s.l(y - 2 * x - 2) + s.l(y - 2 * x - 3) + 2) >> 2;
      });
      break;
    case 6:  // Horizontal_Down
      fill([&](int x, int y) {
        const int z = 2 * y - x;
        const int i = y - (x >> 1);
        if (z >= 0 && (z & 1) == 0) return (s.l(i - 1) + s.l(i) + 1) >> 1;
        if (z >= 0) return (s.l(i - 2) + 2 * s.l(i - 1) + s.l(i) + 2) >> 2;
        if (z == -1) return (s.left[0] + 2 * s.corner + s.top[0] + 2) >> 2;
        return (s.t(x - 2 * y - 1) + 2 * s.t(x - 2 * y - 2) + s.t(x - 2 * y - 3) + 2) >> 2;
      });
      break;
    case 7:  // Vertical_Left
      fill([&](int x, int y) {
        const int i = x + (y >> 1);
        if ((y & 1) == 0) return (s.top[i] + s.top[i + 1] + 1) >> 1;
        return (s.top[i] + 2 * s.top[i + 1] + s.top[i + 2] + 2) >> 2;
      });
      break;
    case 8: {  // Horizontal_Up
      const int zMax = 2 * n - 3;
      fill([&](int x, int y) {
        const int z = x + 2 * y;
        const int i = y + (x >> 1);
        if (z < zMax && (z & 1) == 0) return (s.left[i] + s.left[i + 1] + 1) >> 1;
        if (z < zMax) return (s.left[i] + 2 * s.left[i + 1] + s.left[i + 2] + 2) >> 2;
        if (z == zMax) return (s.left[n - 2] + 3 * s.left[n - 1] + 2) >> 2;
        return s.left[n - 1];
      });
      break;
    }
    default:
      break;
  }
}

}  // namespace

void IntraPredictor::predictNxN(const IntraReferenceSamples& s, int mode, PredictionBlock& pb) {
  uint8_t* out = pb.samples + pb.y0 * 16 + pb.x0;
  if (s.numLeftMinus1 + 1 == 8)
    predictBlock<8>(s, mode, out);
  else
    predictBlock<4>(s, mode, out);
}

void IntraPredictor::filter8x8(IntraReferenceSamples& s) {
  const IntraReferenceSamples p = s;  // every new value comes from the old ones
  const bool cornerOk = p.corner != kNA;
  if (allAvailable(p.top, 8)) {
    s.top[0] = cornerOk ? (p.corner + 2 * p.top[0] + p.top[1] + 2) >> 2
                        : (3 * p.top[0] + p.top[1] + 2) >> 2;
    for (int x = 1; x < 8; ++x) s.top[x] = (p.top[x - 1] + 2 * p.top[x] + p.top[x + 1] + 2) >> 2;
  }
  if (allAvailable(p.top + 8, 8)) {
    for (int x = 8; x < 15; ++x) s.top[x] = (p.top[x - 1] + 2 * p.top[x] + p.top[x + 1] + 2) >> 2;
    s.top[15] = (p.top[14] + 3 * p.top[15] + 2) >> 2;
  }
  if (cornerOk) {
    const bool t0 = p.top[0] != kNA, l0 = p.left[0] != kNA;
    if (t0 && l0)
      s.corner = (p.top[0] + 2 * p.corner + p.left[0] + 2) >> 2;
    else if (t0)
      s.corner = (3 * p.corner + p.top[0] + 2) >> 2;
    else if (l0)
      s.corner = (3 * p.corner + p.left[0] + 2) >> 2;
  }
  if (allAvailable(p.left, 8)) {
    s.left[0] = cornerOk ? (p.corner + 2 * p.left[0] + p.left[1] + 2) >> 2
                         : (3 * p.left[0] + p.left[1] + 2) >> 2;
    for (int y = 1; y < 7; ++y) s.left[y] = (p.left[y - 1] + 2 * p.left[y] + p.left[y + 1] + 2) >> 2;
    s.left[7] = (p.left[6] + 3 * p.left[7] + 2) >> 2;
  }
}

void IntraPredictor::filter8x8Whole(IntraReferenceSamples& s) {
  int32_t t[16], l[8];
  std::memcpy(t, s.top, sizeof t);
  std::memcpy(l, s.left, sizeof l);
  const int32_t c = s.corner;
  s.top[0] = (c + 2 * t[0] + t[1] + 2) >> 2;
  for (int x = 1; x < 15; ++x) s.top[x] = (t[x - 1] + 2 * t[x] + t[x + 1] + 2) >> 2;
  s.top[15] = (t[14] + 3 * t[15] + 2) >> 2;
  s.corner = (t[0] + 2 * c + l[0] + 2) >> 2;
  s.left[0] = (c + 2 * l[0] + l[1] + 2) >> 2;
  for (int y = 1; y < 7; ++y) s.left[y] = (l[y - 1] + 2 * l[y] + l[y + 1] + 2) >> 2;
  s.left[7] = (l[6] + 3 * l[7] + 2) >> 2;
}

void IntraPredictor::predict16x16(const IntraReferenceSamples& s, int mode, PredictionBlock& pb) {
  switch (mode) {
    case 0: {
      uint8_t row[16];
      for (int x = 0; x < 16; ++x) row[x] = static_cast<uint8_t>(s.top[x]);
      for (int y = 0; y < 16; ++y) std::memcpy(&pb.at(0, y), row, 16);
      break;
    }
    case 1:
      for (int y = 0; y < 16; ++y) std::memset(&pb.at(0, y), static_cast<uint8_t>(s.left[y]), 16);
      break;
    case 2: {
      const int32_t dc = dcValue(s.top, s.left, 16, 4);
      for (int i = 0; i < 256; ++i) pb.samples[i] = static_cast<uint8_t>(dc);
      break;
    }
    case 3: {
      int32_t h = 0, v = 0;
      for (int i = 0; i < 8; ++i) {
        h += (i + 1) * (s.top[8 + i] - s.t(6 - i));
        v += (i + 1) * (s.left[8 + i] - s.l(6 - i));
      }
      const int32_t a = 16 * (s.left[15] + s.top[15]);
      const int32_t b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) pb.at(x, y) = clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
      break;
    }
    default:
      break;
  }
}

void IntraPredictor::predictChroma(const IntraReferenceSamples& s, int mode, PredictionBlock& pb) {
  switch (mode) {
    case 0:
      for (int by = 0; by < 8; by += 4)
        for (int bx = 0; bx < 8; bx += 4) {
          const bool t = allAvailable(s.top + bx, 4), l = allAvailable(s.left + by, 4);
          int32_t st = 0, sl = 0;
          for (int i = 0; i < 4; ++i) {
            st += s.top[bx + i];
            sl += s.left[by + i];
          }
          int32_t dc = 128;
          if (bx == by) {
            if (t && l)
              dc = (st + sl + 4) >> 3;
            else if (t)
              dc = (st + 2) >> 2;
            else if (l)
              dc = (sl + 2) >> 2;
          } else if (bx > by) {  // top-right block prefers the top
            if (t)
              dc = (st + 2) >> 2;
            else if (l)
              dc = (sl + 2) >> 2;
          } else {  // bottom-left block prefers the left
            if (l)
              dc = (sl + 2) >> 2;
            else if (t)
              dc = (st + 2) >> 2;
          }
          for (int y = 0; y < 4; ++y) std::memset(&pb.at(bx, by + y), static_cast<uint8_t>(dc), 4);
        }
      break;
    case 1:
      for (int y = 0; y < 8; ++y) std::memset(&pb.at(0, y), static_cast<uint8_t>(s.left[y]), 8);
      break;
    case 2: {
      uint8_t row[8];
      for (int x = 0; x < 8; ++x) row[x] = static_cast<uint8_t>(s.top[x]);
      for (int y = 0; y < 8; ++y) std::memcpy(&pb.at(0, y), row, 8);
      break;
    }
    case 3: {
      int32_t h = 0, v = 0;
      for (int i = 0; i < 4; ++i) {
        h += (i + 1) * (s.top[4 + i] - s.t(2 - i));
        v += (i + 1) * (s.left[4 + i] - s.l(2 - i));
      }
      const int32_t a = 16 * (s.left[7] + s.top[7]);
      const int32_t b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pb.at(x, y) = clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
      break;
    }
    default:
      break;
  }
}

bool IntraPredictor::predict16x16Rows(const uint8_t* at, int stride, bool availA, bool availB, bool availD,
                                      int mode, PredictionBlock& pb) {
  return predict16x16Rows(at, stride, availA, availB, availD, mode, pb.samples, 16);
}

bool IntraPredictor::predict16x16Rows(const uint8_t* at, int stride, bool availA, bool availB, bool availD,
                                      int mode, uint8_t* out, int outStride) {
  // Every neighbouring sample is read before the first store: out may be the block itself, and
  // the compiler could not otherwise keep them in registers across the stores.
  const uint8_t* top = at - stride;
  switch (mode) {
    case 0: {
      if (!availB) return false;
      const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
      storeRows<16>(out, outStride, [&](int) { return row; });
      return true;
    }
    case 1: {
      if (!availA) return false;
      uint8_t left[16];
      for (int y = 0; y < 16; ++y) left[y] = at[y * stride - 1];
      storeRows<16>(out, outStride, [&](int y) { return _mm_set1_epi8(char(left[y])); });
      return true;
    }
    case 2: {
      int32_t dc = 128;
      if (availA && availB)
        dc = (topSum16(top) + columnSum<16>(at - 1, stride) + 16) >> 5;
      else if (availB)
        dc = (topSum16(top) + 8) >> 4;
      else if (availA)
        dc = (columnSum<16>(at - 1, stride) + 8) >> 4;
      const __m128i row = _mm_set1_epi8(char(dc));
      storeRows<16>(out, outStride, [&](int) { return row; });
      return true;
    }
    case 3: {
      if (!availA || !availB || !availD) return false;
      // p[x, -1] is top[x] and p[-1, y] left[y * stride] for x, y from -1 on.
      const uint8_t* left = at - 1;
      int32_t h = 0, v = 0;
      for (int i = 0; i < 8; ++i) {
        h += (i + 1) * (top[8 + i] - top[6 - i]);
        v += (i + 1) * (left[(8 + i) * stride] - left[(6 - i) * stride]);
      }
      const int32_t a = 16 * (left[15 * stride] + top[15]);
      planeRows<16>(a + 16, (5 * h + 32) >> 6, (5 * v + 32) >> 6, out, outStride);
      return true;
    }
    default:
      return false;
  }
}

bool IntraPredictor::predictChromaRows(const uint8_t* at, int stride, bool availA, bool availB, bool availD,
                                       int mode, PredictionBlock& pb) {
  return predictChromaRows(at, stride, availA, availB, availD, mode, pb.samples, 16);
}

bool IntraPredictor::predictChromaRows(const uint8_t* at, int stride, bool availA, bool availB, bool availD,
                                       int mode, uint8_t* out, int outStride) {
  const uint8_t* top = at - stride;
  switch (mode) {
    case 0: {
      // Each 4x4 block's DC; the off-diagonal blocks prefer the side they touch.
      int32_t t0 = 0, t1 = 0;
      if (availB) topSums4(top, t0, t1);
      const int32_t l0 = availA ? columnSum<4>(at - 1, stride) : 0;
      const int32_t l1 = availA ? columnSum<4>(at - 1 + 4 * stride, stride) : 0;
      int32_t dc[4];
      if (availA && availB) {
        dc[0] = (t0 + l0 + 4) >> 3;
        dc[1] = (t1 + 2) >> 2;
        dc[2] = (l1 + 2) >> 2;
        dc[3] = (t1 + l1 + 4) >> 3;
      } else {
        for (int b = 0; b < 4; b += 3) {
          const int32_t st = b ? t1 : t0, sl = b ? l1 : l0;
          dc[b] = availB ? (st + 2) >> 2 : availA ? (sl + 2) >> 2 : 128;
        }
        dc[1] = availB ? (t1 + 2) >> 2 : availA ? (l0 + 2) >> 2 : 128;
        dc[2] = availA ? (l1 + 2) >> 2 : availB ? (t0 + 2) >> 2 : 128;
      }
      // Whole rows at once, so that reconstruction's row loads take them straight from the stores.
      const uint64_t upper = uint64_t(uint32_t(dc[0]) * 0x01010101u) | uint64_t(uint32_t(dc[1]) * 0x01010101u) << 32;
      const uint64_t lower = uint64_t(uint32_t(dc[2]) * 0x01010101u) | uint64_t(uint32_t(dc[3]) * 0x01010101u) << 32;
      storeRows<8>(out, outStride, [&](int y) { return _mm_cvtsi64_si128(int64_t(y < 4 ? upper : lower)); });
      return true;
    }
    case 1: {
      if (!availA) return false;
      uint8_t left[8];
      for (int y = 0; y < 8; ++y) left[y] = at[y * stride - 1];
      storeRows<8>(out, outStride, [&](int y) { return _mm_set1_epi8(char(left[y])); });
      return true;
    }
    case 2: {
      if (!availB) return false;
      const __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top));
      storeRows<8>(out, outStride, [&](int) { return row; });
      return true;
    }
    case 3: {
      if (!availA || !availB || !availD) return false;
      const uint8_t* left = at - 1;
      int32_t h = 0, v = 0;
      for (int i = 0; i < 4; ++i) {
        h += (i + 1) * (top[4 + i] - top[2 - i]);
        v += (i + 1) * (left[(4 + i) * stride] - left[(2 - i) * stride]);
      }
      const int32_t a = 16 * (left[7 * stride] + top[7]);
      planeRows<8>(a + 16, (34 * h + 32) >> 6, (34 * v + 32) >> 6, out, outStride);
      return true;
    }
    default:
      return false;
  }
}

namespace {

// (a + 2 b + c + 2) >> 2 in each byte lane: the rounded-up average of b and the rounded-down
// average of a and c is the same value.
inline __m128i filter3(__m128i a, __m128i b, __m128i c) {
  const __m128i lowBit = _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1));
  return _mm_avg_epu8(_mm_sub_epi8(_mm_avg_epu8(a, c), lowBit), b);
}

// Bytes k to k + 3 of v.
template <int k>
inline uint32_t word(__m128i v) {
  return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, k)));
}

inline void store4Rows(uint8_t* out, int outStride, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3) {
  std::memcpy(out, &r0, 4);
  std::memcpy(out + outStride, &r1, 4);
  std::memcpy(out + 2 * outStride, &r2, 4);
  std::memcpy(out + 3 * outStride, &r3, 4);
}

}  // namespace

bool IntraPredictor::predict4x4Rows(const uint8_t* at, int stride, bool availA, bool availB, bool availC,
                                    bool availD, int mode, uint8_t* out, int outStride) {
  // The directional modes take each sample from a line of filtered (F) or averaged (A) neighbours:
  // every row is a window of four bytes of such a line, or of the two interleaved.
  const uint8_t* top = at - stride;
  switch (mode) {
    case 0: {
      if (!availB) return false;
      uint32_t row;
      std::memcpy(&row, top, 4);
      store4Rows(out, outStride, row, row, row, row);
      return true;
    }
    case 1: {
      if (!availA) return false;
      const uint8_t l0 = at[-1], l1 = at[stride - 1], l2 = at[2 * stride - 1], l3 = at[3 * stride - 1];
      store4Rows(out, outStride, l0 * 0x01010101u, l1 * 0x01010101u, l2 * 0x01010101u, l3 * 0x01010101u);
      return true;
    }
    case 2: {
      int32_t dc = 128;
      const int32_t t = availB ? top[0] + top[1] + top[2] + top[3] : 0;
      const int32_t l = availA ? at[-1] + at[stride - 1] + at[2 * stride - 1] + at[3 * stride - 1] : 0;
      if (availA && availB)
        dc = (t + l + 4) >> 3;
      else if (availB)
        dc = (t + 2) >> 2;
      else if (availA)
        dc = (l + 2) >> 2;
      const uint32_t row = uint32_t(dc) * 0x01010101u;
      store4Rows(out, outStride, row, row, row, row);
      return true;
    }
    case 3:
    case 7: {
      if (!availB) return false;
      // t0 .. t7, then t7 repeated: Diagonal_Down_Left's last sample filters t6, t7, t7.
      uint64_t row;
      std::memcpy(&row, top, availC ? 8 : 4);
      if (!availC) row = (row & 0xffffffffu) | uint64_t(top[3] * 0x01010101u) << 32;
      const __m128i t = _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(row)), _mm_set1_epi8(char(row >> 56)));
      const __m128i t1 = _mm_srli_si128(t, 1);
      const __m128i f = filter3(t, t1, _mm_srli_si128(t, 2));  // f[i] centred on t[i + 1]
      if (mode == 3) {
        store4Rows(out, outStride, word<0>(f), word<1>(f), word<2>(f), word<3>(f));
      } else {
        const __m128i a = _mm_avg_epu8(t, t1);  // a[i] = (t[i] + t[i + 1] + 1) >> 1
        store4Rows(out, outStride, word<0>(a), word<0>(f), word<1>(a), word<1>(f));
      }
      return true;
    }
    case 4:
    case 5:
    case 6: {
      if (!availA || !availB || !availD) return false;
      // e = l3 l2 l1 l0 corner t0 t1 t2 t3: f[i] is centred on e[i + 1], a[i] averages e[i] and e[i + 1].
      uint32_t t03;
      std::memcpy(&t03, top, 4);
      const uint64_t low = uint64_t(at[3 * stride - 1]) | uint64_t(at[2 * stride - 1]) << 8 |
                           uint64_t(at[stride - 1]) << 16 | uint64_t(at[-1]) << 24 | uint64_t(top[-1]) << 32 |
                           uint64_t(t03 & 0xffffffu) << 40;
      const __m128i e = _mm_set_epi64x(int64_t(t03 >> 24), int64_t(low));
      const __m128i e1 = _mm_srli_si128(e, 1);
      const __m128i f = filter3(e, e1, _mm_srli_si128(e, 2));
      if (mode == 4) {  // Diagonal_Down_Right
        store4Rows(out, outStride, word<3>(f), word<2>(f), word<1>(f), word<0>(f));
        return true;
      }
      const __m128i a = _mm_avg_epu8(e, e1);
      if (mode == 5) {  // Vertical_Right
        const uint32_t f1 = word<1>(f), f3 = word<3>(f);
        store4Rows(out, outStride, word<4>(a), f3, (word<4>(a) << 8) | ((f1 >> 8) & 0xff), (f3 << 8) | (f1 & 0xff));
      } else {  // Horizontal_Down: a0 f0 a1 f1 ... with the first row's end from f
        const __m128i i = _mm_unpacklo_epi8(a, f);
        store4Rows(out, outStride, (word<6>(i) & 0xffff) | (word<4>(f) << 16), word<4>(i), word<2>(i), word<0>(i));
      }
      return true;
    }
    case 8: {
      if (!availA) return false;
      // l0 l1 l2 l3, then l3 repeated: past the third row's start every sample is l3.
      const uint8_t l3 = at[3 * stride - 1];
      const uint64_t low = uint64_t(at[-1]) | uint64_t(at[stride - 1]) << 8 | uint64_t(at[2 * stride - 1]) << 16 |
                           uint64_t(l3) * 0x0101010101ull << 24;
      const __m128i l = _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(low)), _mm_set1_epi8(char(l3)));
      const __m128i l1 = _mm_srli_si128(l, 1);
      const __m128i i = _mm_unpacklo_epi8(_mm_avg_epu8(l, l1), filter3(l, l1, _mm_srli_si128(l, 2)));
      store4Rows(out, outStride, word<0>(i), word<2>(i), word<4>(i), word<6>(i));
      return true;
    }
    default:
      return false;
  }
}

namespace {

// The 8 bytes of v from byte k on, as one row.
template <int k>
inline void storeRow8(uint8_t* out, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_srli_si128(v, k));
}

// Rows y = 0..7 of 8 samples, row y being bytes first + y * step .. of the line lo (16 bytes)
// followed by hi.
template <int first, int step, int y = 0>
inline void windowRows8(uint8_t* out, int outStride, __m128i lo, __m128i hi) {
  if constexpr (y < 8) {
    constexpr int k = first + y * step;
    __m128i row;
    if constexpr (k == 0)
      row = lo;
    else if constexpr (k < 16)
      row = _mm_or_si128(_mm_srli_si128(lo, k), _mm_slli_si128(hi, 16 - k));
    else
      row = _mm_srli_si128(hi, k - 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * outStride), row);
    windowRows8<first, step, y + 1>(out, outStride, lo, hi);
  }
}

}  // namespace

bool IntraPredictor::predict8x8Rows(const uint8_t* at, int stride, bool availA, bool availB, bool availC,
                                    bool availD, int mode, uint8_t* out, int outStride) {
  if (!availA || !availB || !availD || mode == 5 || mode == 6 || mode < 0 || mode > 8) return false;
  const uint8_t* top = at - stride;
  // The neighbours as bytes: t0 .. t15 (t7 standing for the right half when C is not available),
  // l0 .. l7 and the corner, then filtered as Intra 8x8 wants, each by its two neighbours on the
  // line corner-top or corner-left, the ends repeated.
  __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top));
  t = _mm_unpacklo_epi64(t, availC ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + 8))
                                   : _mm_set1_epi8(char(top[7])));
  uint64_t leftBytes = 0;
  for (int y = 0; y < 8; ++y) leftBytes |= uint64_t(at[y * stride - 1]) << (8 * y);
  const __m128i l = _mm_cvtsi64_si128(int64_t(leftBytes));
  const int corner = top[-1];
  const __m128i cornerByte = _mm_cvtsi32_si128(corner);
  const __m128i t15 = _mm_slli_si128(_mm_srli_si128(t, 15), 15);
  const __m128i tf = filter3(_mm_or_si128(_mm_slli_si128(t, 1), cornerByte), t, _mm_or_si128(_mm_srli_si128(t, 1), t15));
  const __m128i l7 = _mm_slli_si128(_mm_srli_si128(l, 7), 7);
  const __m128i lf = filter3(_mm_or_si128(_mm_slli_si128(l, 1), cornerByte), l, _mm_or_si128(_mm_srli_si128(l, 1), l7));
  const int cornerF = (top[0] + 2 * corner + at[-1] + 2) >> 2;
  switch (mode) {
    case 0:
      windowRows8<0, 0>(out, outStride, tf, tf);
      return true;
    case 1: {
      const uint64_t left = uint64_t(_mm_cvtsi128_si64(lf));
      for (int y = 0; y < 8; ++y)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * outStride), _mm_set1_epi8(char(left >> (8 * y))));
      return true;
    }
    case 2: {
      const __m128i zero = _mm_setzero_si128();
      const int sum = _mm_cvtsi128_si32(_mm_sad_epu8(_mm_unpacklo_epi64(tf, lf), zero)) +
                      _mm_extract_epi16(_mm_sad_epu8(_mm_unpacklo_epi64(tf, lf), zero), 4);
      windowRows8<0, 0>(out, outStride, _mm_set1_epi8(char((sum + 8) >> 4)), zero);
      return true;
    }
    case 3: {  // Diagonal_Down_Left: the last sample filters t'14, t'15, t'15
      const __m128i pad = _mm_srli_si128(tf, 15);
      const __m128i f = filter3(tf, _mm_or_si128(_mm_srli_si128(tf, 1), _mm_slli_si128(pad, 15)),
                                _mm_or_si128(_mm_srli_si128(tf, 2), _mm_slli_si128(_mm_unpacklo_epi8(pad, pad), 14)));
      windowRows8<0, 1>(out, outStride, f, f);
      return true;
    }
    case 4: {  // Diagonal_Down_Right over l'7 .. l'0 corner' t'0 .. t'7
      uint64_t reversed = 0;
      const uint64_t left = uint64_t(_mm_cvtsi128_si64(lf));
      for (int y = 0; y < 8; ++y) reversed |= ((left >> (8 * y)) & 0xff) << (8 * (7 - y));
      const __m128i p = _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(reversed)),
                                           _mm_or_si128(_mm_cvtsi32_si128(cornerF), _mm_slli_si128(tf, 1)));
      const __m128i pHi = _mm_srli_si128(tf, 7);  // t'7 .. t'15: what follows p
      const __m128i f = filter3(p, _mm_or_si128(_mm_srli_si128(p, 1), _mm_slli_si128(pHi, 15)),
                                _mm_or_si128(_mm_srli_si128(p, 2), _mm_slli_si128(pHi, 14)));
      // Row y from f[7 - y]: f[i] is centred on line sample i + 1.
      const __m128i fLow = _mm_slli_si128(f, 8);
      windowRows8<15, -1>(out, outStride, fLow, _mm_srli_si128(f, 8));
      return true;
    }
    case 7: {  // Vertical_Left: averages and filtered values of t'
      const __m128i t1 = _mm_srli_si128(tf, 1);
      const __m128i a = _mm_avg_epu8(tf, t1), f = filter3(tf, t1, _mm_srli_si128(tf, 2));
      storeRow8<0>(out, a);
      storeRow8<0>(out + outStride, f);
      storeRow8<1>(out + 2 * outStride, a);
      storeRow8<1>(out + 3 * outStride, f);
      storeRow8<2>(out + 4 * outStride, a);
      storeRow8<2>(out + 5 * outStride, f);
      storeRow8<3>(out + 6 * outStride, a);
      storeRow8<3>(out + 7 * outStride, f);
      return true;
    }
    case 8: {  // Horizontal_Up: averages and filtered values of l' interleaved, l'7 past the end
      const __m128i last = _mm_set1_epi8(char(uint64_t(_mm_cvtsi128_si64(lf)) >> 56));
      const __m128i line = _mm_unpacklo_epi64(lf, last);
      const __m128i l1 = _mm_srli_si128(line, 1);
      const __m128i j = _mm_unpacklo_epi8(_mm_avg_epu8(line, l1), filter3(line, l1, _mm_srli_si128(line, 2)));
      windowRows8<0, 2>(out, outStride, j, last);
      return true;
    }
    default:
      return false;
  }
}
