// The decoder's luma interpolation (SSE2 or separable passes) against the standard's per-sample formulas on random windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "videotools/h264/LumaInterpolation.h"

namespace {

using lumainterpolation::kWindowStride;

// Every fractional position and block size, on noise and on windows of extremes only, where
// the six-tap sums reach their limits and every clip is taken.
TEST(LumaInterpolation, SeparablePassesEqualPlainFormulas) {
  std::mt19937 rng(29);
  const int sizes[3] = {4, 8, 16};
  for (int trial = 0; trial < 60; ++trial) {
    uint8_t window[kWindowStride * kWindowStride];
    for (uint8_t& v : window) {
      const unsigned r = rng();
      v = trial % 3 == 0 ? uint8_t((r & 1) ? 255 : 0) : uint8_t(r);
    }
    // The same window inside a wider picture, as the decoder reads references in place.
    constexpr int kStride = 53;
    uint8_t wide[kStride * kWindowStride];
    for (uint8_t& v : wide) v = uint8_t(rng());
    for (int y = 0; y < kWindowStride; ++y)
      for (int x = 0; x < kWindowStride; ++x) wide[y * kStride + x] = window[y * kWindowStride + x];
    for (int mode = 0; mode < 16; ++mode) {
      for (int w : sizes) {
        for (int h : sizes) {
          uint8_t expected[256] = {}, got[256] = {}, inPlace[256] = {};
          lumainterpolation::plain(mode / 4, mode % 4, window, w, h, expected);
          lumainterpolation::fast(mode / 4, mode % 4, window, w, h, got);
          lumainterpolation::fast(mode / 4, mode % 4, wide, kStride, w, h, inPlace);
          // Into a picture: rows kOutStride apart, nothing around the block written.
          constexpr int kOutStride = 29;
          uint8_t picture[kOutStride * 18];
          std::memset(picture, 0xA5, sizeof(picture));
          lumainterpolation::fast(mode / 4, mode % 4, wide, kStride, w, h, picture + kOutStride + 3, kOutStride);
          for (int i = 0; i < int(sizeof(picture)); ++i) {
            const int x = i % kOutStride - 3, y = i / kOutStride - 1;
            const bool inside = x >= 0 && x < w && y >= 0 && y < h;
            ASSERT_EQ(picture[i], inside ? expected[y * 16 + x] : 0xA5)
                << "into the picture, trial " << trial << " mode " << mode << " block " << w << "x" << h;
          }
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              ASSERT_EQ(got[y * 16 + x], expected[y * 16 + x])
                  << "trial " << trial << " xFrac " << mode / 4 << " yFrac " << mode % 4 << " block " << w << "x"
                  << h << " at " << x << "," << y;
              ASSERT_EQ(inPlace[y * 16 + x], expected[y * 16 + x]) << "strided, trial " << trial << " mode " << mode;
            }
        }
      }
    }
  }
}

// The decoder reads a reference in place whenever the samples a block's formulas name lie inside
// it, with no margin in a direction without a fraction. The kernel is given exactly those samples:
// an allocation from the first named sample to the last (a read outside it is what AddressSanitizer
// reports), with the samples between them that no formula names changed (a read of one of those
// changes the block).
TEST(LumaInterpolation, ReadsOnlyTheSamplesTheFormulasName) {
  std::mt19937 rng(2931);
  for (int mode = 0; mode < 16; ++mode) {
    const int xFrac = mode / 4, yFrac = mode % 4;
    for (int w : {4, 8, 16})
      for (int h : {4, 8, 16}) {
        uint8_t window[kWindowStride * kWindowStride];
        for (uint8_t& v : window) v = uint8_t(rng());
        uint8_t expected[256] = {}, got[256] = {};
        lumainterpolation::plain(xFrac, yFrac, window, w, h, expected);
        const int c0 = xFrac ? 0 : 2, c1 = xFrac ? w + 4 : w + 1;
        const int r0 = yFrac ? 0 : 2, r1 = yFrac ? h + 4 : h + 1;
        const int first = r0 * kWindowStride + c0, last = r1 * kWindowStride + c1;
        std::vector<uint8_t> named(window + first, window + last + 1);
        for (int i = first; i <= last; ++i) {
          const int x = i % kWindowStride;
          if (x < c0 || x > c1) named[size_t(i - first)] = uint8_t(~window[i]);
        }
        lumainterpolation::fast(xFrac, yFrac, named.data() - first, kWindowStride, w, h, got);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(got[y * 16 + x], expected[y * 16 + x]) << "mode " << mode << " block " << w << "x" << h;
      }
  }
}

}  // namespace
