// Chroma interpolation and bi-prediction combination: per-sample forms and SSE2 forms.
#include "videotools/h264/InterKernels.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "videotools/h264/SampleClip.h"

namespace interkernels {

namespace {

#ifdef __SSE2__
// Reads four bytes through memcpy, so p needs no alignment; they land in the low lane and the
// other twelve bytes are zero.
inline __m128i load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
// Writes only the low four bytes, leaving samples past the block untouched.
inline void store4(uint8_t* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}
// Eight unaligned bytes into the low half with the high half zeroed; store8 writes back just those
// eight.
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
#endif

}  // namespace

void chromaPlain(int xFrac, int yFrac, const uint8_t* src, int srcStride, int w, int h, uint8_t* out, int outStride) {
  // The four bilinear weights always sum to 64: for xFrac 2, yFrac 6 they are 12, 4, 36 and 12, so
  // + 32 >> 6 gives the rounded weighted mean of the four neighbours.
  const int wA = (8 - xFrac) * (8 - yFrac), wB = xFrac * (8 - yFrac), wC = (8 - xFrac) * yFrac, wD = xFrac * yFrac;
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = src + y * srcStride;
    const uint8_t* c = a + srcStride;
    uint8_t* o = out + y * outStride;
    for (int x = 0; x < w; ++x) o[x] = uint8_t((wA * a[x] + wB * a[x + 1] + wC * c[x] + wD * c[x + 1] + 32) >> 6);
  }
}

// The output rows are 16 bytes apart; widths 8 and 4 take the vector path, while width 2 and
// builds without SSE2 take the per-sample one.
void chromaFast(int xFrac, int yFrac, const uint8_t* src, int srcStride, int w, int h, uint8_t* out) {
#ifdef __SSE2__
  if (w == 8 || w == 4) {
    // Every product and sum stays below 2^15: 16-bit lanes are exact. Loads read only the w + 1
    // samples of each row the block needs.
    const __m128i wA = _mm_set1_epi16(int16_t((8 - xFrac) * (8 - yFrac)));
    const __m128i wB = _mm_set1_epi16(int16_t(xFrac * (8 - yFrac)));
    const __m128i wC = _mm_set1_epi16(int16_t((8 - xFrac) * yFrac));
    const __m128i wD = _mm_set1_epi16(int16_t(xFrac * yFrac));
    const __m128i round = _mm_set1_epi16(32);
    const __m128i zero = _mm_setzero_si128();
    // Loads a row at p and at p + 1, widened to 16-bit lanes, so lane x holds sample x in left and
    // sample x + 1 in right.
    auto row = [&](const uint8_t* p, __m128i& left, __m128i& right) {
      left = _mm_unpacklo_epi8(w == 8 ? load8(p) : load4(p), zero);
      right = _mm_unpacklo_epi8(w == 8 ? load8(p + 1) : load4(p + 1), zero);
    };
    __m128i a0, a1;
    // The first row is loaded before the loop; each pass loads only the row below and hands it on
    // as the next pass's top row.
    row(src, a0, a1);
    for (int y = 0; y < h; ++y) {
      __m128i c0, c1;
      row(src + (y + 1) * srcStride, c0, c1);
      __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a0, wA), _mm_mullo_epi16(a1, wB));
      sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(c0, wC), _mm_mullo_epi16(c1, wD)));
      sum = _mm_srli_epi16(_mm_add_epi16(sum, round), 6);
      // Results are at most 255, so packus only narrows; the low w bytes are stored at the fixed
      // 16-byte output stride.
      const __m128i packed = _mm_packus_epi16(sum, sum);
      if (w == 8) store8(out + y * 16, packed);
      else store4(out + y * 16, packed);
      a0 = c0;
      a1 = c1;
    }
    return;
  }
#endif
  // Width 2, or a build without SSE2.
  chromaPlain(xFrac, yFrac, src, srcStride, w, h, out);
}

void chromaPairFast(int xFrac, int yFrac, const uint8_t* cb, const uint8_t* cr, int srcStride, int w, int h,
                    uint8_t* outCb, uint8_t* outCr, int outStride) {
#ifdef __SSE2__
  if (w == 8 || w == 4) {
    // wA a + wB b + wC c + wD d = (8 - yFrac) H(row) + yFrac H(next row) with H = (8 - xFrac) a + xFrac b:
    // each row's horizontal sum is made once. Every value stays below 2^15.
    const __m128i wL = _mm_set1_epi16(int16_t(8 - xFrac)), wR = _mm_set1_epi16(int16_t(xFrac));
    const __m128i wT = _mm_set1_epi16(int16_t(8 - yFrac)), wB = _mm_set1_epi16(int16_t(yFrac));
    const __m128i round = _mm_set1_epi16(32);
    const __m128i zero = _mm_setzero_si128();
    auto horizontal = [&](__m128i left, __m128i right) {
      return _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(left, zero), wL),
                           _mm_mullo_epi16(_mm_unpacklo_epi8(right, zero), wR));
    };
    // Eight lanes of one plane (w 8), or Cb in lanes 0..3 and Cr in 4..7 (w 4).
    auto row8 = [&](const uint8_t* p) { return horizontal(load8(p), load8(p + 1)); };
    // Puts Cb's four samples in bytes 0..3 and Cr's in 4..7 before widening, so one set of eight
    // lanes carries both planes of a 4-wide row.
    auto row4 = [&](int offset) {
      return horizontal(_mm_unpacklo_epi32(load4(cb + offset), load4(cr + offset)),
                        _mm_unpacklo_epi32(load4(cb + offset + 1), load4(cr + offset + 1)));
    };
    auto vertical = [&](__m128i top, __m128i bottom) {
      const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, wT), _mm_mullo_epi16(bottom, wB));
      return _mm_srli_epi16(_mm_add_epi16(sum, round), 6);
    };
    // Whole-sample and one-dimensional vectors (still areas, vectors on chroma columns or lines):
    // (8 H + 32) >> 6 is (H + 4) >> 3 when the other fraction is 0, so a missing direction costs
    // nothing; with both 0 the block is the reference itself.
    if (xFrac == 0 && yFrac == 0) {
      for (int y = 0; y < h; ++y) {
        if (w == 8) {
          store8(outCb + y * outStride, load8(cb + y * srcStride));
          store8(outCr + y * outStride, load8(cr + y * srcStride));
        } else {
          store4(outCb + y * outStride, load4(cb + y * srcStride));
          store4(outCr + y * outStride, load4(cr + y * srcStride));
        }
      }
      return;
    }
    if (xFrac == 0 || yFrac == 0) {
      // Weights of the sample itself and of the next one along the vector's direction.
      const int frac = xFrac ? xFrac : yFrac;
      const int step = xFrac ? 1 : srcStride;
      const __m128i wNear = _mm_set1_epi16(int16_t(8 - frac)), wFar = _mm_set1_epi16(int16_t(frac));
      const __m128i four = _mm_set1_epi16(4);
      auto mix = [&](__m128i near, __m128i far) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(near, zero), wNear),
                                          _mm_mullo_epi16(_mm_unpacklo_epi8(far, zero), wFar));
        return _mm_srli_epi16(_mm_add_epi16(sum, four), 3);
      };
      for (int y = 0; y < h; ++y) {
        const int at = y * srcStride;
        if (w == 8) {
          // Packing Cb's and Cr's words together puts Cb in the low eight bytes and Cr in the high
          // eight, which the byte shift brings down for its own store.
          const __m128i both = _mm_packus_epi16(mix(load8(cb + at), load8(cb + at + step)),
                                                mix(load8(cr + at), load8(cr + at + step)));
          store8(outCb + y * outStride, both);
          store8(outCr + y * outStride, _mm_srli_si128(both, 8));
        } else {
          const __m128i near = _mm_unpacklo_epi32(load4(cb + at), load4(cr + at));
          const __m128i far = _mm_unpacklo_epi32(load4(cb + at + step), load4(cr + at + step));
          // Bytes 0..3 are Cb and 4..7 Cr, as the loads lay them out; shifting by four bytes
          // brings Cr down.
          const __m128i both = _mm_packus_epi16(mix(near, far), zero);
          store4(outCb + y * outStride, both);
          store4(outCr + y * outStride, _mm_srli_si128(both, 4));
        }
      }
      return;
    }
    if (w == 8) {
      // The first row's horizontal sums are made before the loop; each pass makes the next row's
      // once and keeps them as the following top row.
      __m128i hCb = row8(cb), hCr = row8(cr);
      for (int y = 0; y < h; ++y) {
        const int next = (y + 1) * srcStride;
        const __m128i nCb = row8(cb + next), nCr = row8(cr + next);
        const __m128i both = _mm_packus_epi16(vertical(hCb, nCb), vertical(hCr, nCr));
        store8(outCb + y * outStride, both);
        store8(outCr + y * outStride, _mm_srli_si128(both, 8));
        hCb = nCb;
        hCr = nCr;
      }
    } else {
      __m128i hBoth = row4(0);
      for (int y = 0; y < h; ++y) {
        const __m128i nBoth = row4((y + 1) * srcStride);
        const __m128i both = _mm_packus_epi16(vertical(hBoth, nBoth), zero);
        store4(outCb + y * outStride, both);
        store4(outCr + y * outStride, _mm_srli_si128(both, 4));
        hBoth = nBoth;
      }
    }
    return;
  }
#endif
  // Width 2 or no SSE2: each plane on its own, with the caller's output stride.
  chromaPlain(xFrac, yFrac, cb, srcStride, w, h, outCb, outStride);
  chromaPlain(xFrac, yFrac, cr, srcStride, w, h, outCr, outStride);
}

void averagePlain(uint8_t* dst, const uint8_t* other, int w, int h, int dstStride) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      dst[y * dstStride + x] = uint8_t((dst[y * dstStride + x] + other[y * 16 + x] + 1) >> 1);
}

void averageFast(uint8_t* dst, const uint8_t* other, int w, int h, int dstStride) {
#ifdef __SSE2__
  // pavgb rounds up as the standard's (a + b + 1) >> 1.
  if (w == 16) {
    // Sixteen-wide rows take one unaligned load and store each; the 8- and 4-wide forms touch only
    // their own bytes.
    for (int y = 0; y < h; ++y) {
      __m128i* d = reinterpret_cast<__m128i*>(dst + y * dstStride);
      const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + y * 16));
      _mm_storeu_si128(d, _mm_avg_epu8(_mm_loadu_si128(d), o));
    }
    return;
  }
  if (w == 8) {
    for (int y = 0; y < h; ++y) store8(dst + y * dstStride, _mm_avg_epu8(load8(dst + y * dstStride), load8(other + y * 16)));
    return;
  }
  if (w == 4) {
    for (int y = 0; y < h; ++y) store4(dst + y * dstStride, _mm_avg_epu8(load4(dst + y * dstStride), load4(other + y * 16)));
    return;
  }
#endif
  // Width 2, or a build without SSE2.
  averagePlain(dst, other, w, h, dstStride);
}

void weightedPlain(uint8_t* dst, const uint8_t* other, int w, int h, int w0, int dstStride) {
  // The two weights always sum to 64: w0 32 gives (32 d + 32 o + 32) >> 6, the same as (d + o + 1)
  // >> 1.
  const int w1 = 64 - w0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t& d = dst[y * dstStride + x];
      // Clipping is needed because a weight may be negative or above 64: w0 -64 with d 255 and o 0
      // gives a negative sum, which clips to 0.
      d = clip1((d * w0 + other[y * 16 + x] * w1 + 32) >> 6);
    }
}

void weightedFast(uint8_t* dst, const uint8_t* other, int w, int h, int w0, int dstStride) {
#ifdef __SSE2__
  if (w == 16 || w == 8 || w == 4) {
    // With w0 in -64..128 the sum lies in -16320..32672: signed 16-bit lanes are exact, and
    // packus clips as Clip1 does.
    const __m128i m0 = _mm_set1_epi16(int16_t(w0)), m1 = _mm_set1_epi16(int16_t(64 - w0));
    const __m128i round = _mm_set1_epi16(32);
    const __m128i zero = _mm_setzero_si128();
    auto mix = [&](__m128i a, __m128i b) {
      const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, m0), _mm_mullo_epi16(b, m1)), round);
      // The arithmetic shift keeps negative sums negative, so packus clips them to 0 as Clip1
      // does; a logical shift would make them large and clip them to 255.
      return _mm_srai_epi16(s, 6);
    };
    for (int y = 0; y < h; ++y) {
      uint8_t* d = dst + y * dstStride;
      const uint8_t* o = other + y * 16;
      if (w == 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
        // Sixteen samples are widened as two halves of eight lanes, mixed apart and packed back in
        // order.
        const __m128i lo = mix(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
      } else {
        const __m128i a = _mm_unpacklo_epi8(w == 8 ? load8(d) : load4(d), zero);
        const __m128i b = _mm_unpacklo_epi8(w == 8 ? load8(o) : load4(o), zero);
        // Packing against zero leaves the result in the low eight bytes, of which w are stored.
        const __m128i v = _mm_packus_epi16(mix(a, b), zero);
        if (w == 8) store8(d, v);
        else store4(d, v);
      }
    }
    return;
  }
#endif
  // Width 2, or a build without SSE2.
  weightedPlain(dst, other, w, h, w0, dstStride);
}

}  // namespace interkernels
