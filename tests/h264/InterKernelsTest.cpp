// The vector chroma interpolation and bi-prediction kernels against their per-sample forms on random blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "videotools/h264/InterKernels.h"

namespace {

// Noise, or extremes only where every product and clip reaches its limit.
void fill(std::mt19937& rng, uint8_t* v, int n, bool extremes) {
  for (int i = 0; i < n; ++i) {
    const unsigned r = rng();
    v[i] = extremes ? uint8_t((r & 1) ? 255 : 0) : uint8_t(r);
  }
}

constexpr int kSizes[4] = {2, 4, 8, 16};

TEST(InterKernels, ChromaInterpolationEqualsPlainForm) {
  std::mt19937 rng(2929);
  constexpr int kStride = 37;
  for (int trial = 0; trial < 40; ++trial) {
    uint8_t src[kStride * 10];
    fill(rng, src, int(sizeof(src)), trial % 4 == 0);
    for (int frac = 0; frac < 64; ++frac)
      for (int w : {2, 4, 8})
        for (int h : {2, 4, 8}) {
          uint8_t expected[256], got[256];
          std::memset(expected, 7, sizeof(expected));
          std::memset(got, 7, sizeof(got));
          interkernels::chromaPlain(frac / 8, frac % 8, src + 1, kStride, w, h, expected);
          interkernels::chromaFast(frac / 8, frac % 8, src + 1, kStride, w, h, got);
          ASSERT_EQ(0, std::memcmp(expected, got, sizeof(got)))
              << "trial " << trial << " xFrac " << frac / 8 << " yFrac " << frac % 8 << " block " << w << "x" << h;
        }
  }
}

// Cb and Cr together equal each plane alone, on every fraction and block size; nothing outside
// the blocks is written.
TEST(InterKernels, ChromaPairEqualsPlainFormPerPlane) {
  std::mt19937 rng(2930);
  constexpr int kStride = 37;
  for (int trial = 0; trial < 40; ++trial) {
    uint8_t cb[kStride * 10], cr[kStride * 10];
    fill(rng, cb, int(sizeof(cb)), trial % 4 == 0);
    fill(rng, cr, int(sizeof(cr)), trial % 4 == 1);
    for (int frac = 0; frac < 64; ++frac)
      for (int w : {2, 4, 8})
        for (int h : {2, 4, 8}) {
          uint8_t expected[2][256], got[2][256];
          std::memset(expected, 7, sizeof(expected));
          std::memset(got, 7, sizeof(got));
          interkernels::chromaPlain(frac / 8, frac % 8, cb + 1, kStride, w, h, expected[0]);
          interkernels::chromaPlain(frac / 8, frac % 8, cr + 1, kStride, w, h, expected[1]);
          interkernels::chromaPairFast(frac / 8, frac % 8, cb + 1, cr + 1, kStride, w, h, got[0], got[1]);
          ASSERT_EQ(0, std::memcmp(expected, got, sizeof(got)))
              << "trial " << trial << " xFrac " << frac / 8 << " yFrac " << frac % 8 << " block " << w << "x" << h;
          // Into the picture's planes: rows kOutStride apart, nothing around the blocks written.
          constexpr int kOutStride = 13;
          uint8_t planes[2][kOutStride * 10];
          std::memset(planes, 7, sizeof(planes));
          interkernels::chromaPairFast(frac / 8, frac % 8, cb + 1, cr + 1, kStride, w, h, planes[0] + kOutStride + 2,
                                       planes[1] + kOutStride + 2, kOutStride);
          for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kOutStride * 10; ++i) {
              const int x = i % kOutStride - 2, y = i / kOutStride - 1;
              const bool inside = x >= 0 && x < w && y >= 0 && y < h;
              ASSERT_EQ(planes[c][i], inside ? expected[c][y * 16 + x] : 7)
                  << "into the planes, xFrac " << frac / 8 << " yFrac " << frac % 8 << " block " << w << "x" << h;
            }
        }
  }
}

// As the decoder reads a reference in place: blocks 4 and 8 wide read the column right of them
// only with a horizontal fraction and the row below only with a vertical one. Each plane is given
// exactly the samples named, from the first to the last (AddressSanitizer reports reads outside),
// with the samples between them no formula names changed.
TEST(InterKernels, ChromaPairReadsOnlyTheSamplesNamed) {
  std::mt19937 rng(2932);
  constexpr int kStride = 12;
  for (int frac = 0; frac < 64; ++frac)
    for (int w : {4, 8})
      for (int h : {2, 4, 8}) {
        const int xFrac = frac / 8, yFrac = frac % 8;
        uint8_t src[2][kStride * 9];
        fill(rng, src[0], kStride * 9, false);
        fill(rng, src[1], kStride * 9, false);
        uint8_t expected[2][256], got[2][256];
        std::memset(got, 0, sizeof(got));
        interkernels::chromaPlain(xFrac, yFrac, src[0], kStride, w, h, expected[0]);
        interkernels::chromaPlain(xFrac, yFrac, src[1], kStride, w, h, expected[1]);
        const int c1 = w - 1 + (xFrac ? 1 : 0), last = (h - 1 + (yFrac ? 1 : 0)) * kStride + c1;
        std::vector<uint8_t> named[2];
        for (int c = 0; c < 2; ++c) {
          named[c].assign(src[c], src[c] + last + 1);
          for (int i = 0; i <= last; ++i)
            if (i % kStride > c1) named[c][size_t(i)] = uint8_t(~src[c][i]);
        }
        interkernels::chromaPairFast(xFrac, yFrac, named[0].data(), named[1].data(), kStride, w, h, got[0], got[1]);
        for (int c = 0; c < 2; ++c)
          for (int y = 0; y < h; ++y)
            ASSERT_EQ(0, std::memcmp(got[c] + y * 16, expected[c] + y * 16, size_t(w)))
                << "xFrac " << xFrac << " yFrac " << yFrac << " block " << w << "x" << h << " plane " << c;
      }
}

// Both combinations, on every block size and every implicit weight; samples outside the block stay.
TEST(InterKernels, BiPredictionEqualsPlainForm) {
  std::mt19937 rng(29);
  for (int trial = 0; trial < 12; ++trial) {
    uint8_t a[256], b[256];
    fill(rng, a, 256, trial % 3 == 0);
    fill(rng, b, 256, trial % 3 == 0);
    for (int w : kSizes)
      for (int h : kSizes) {
        uint8_t expected[256], got[256];
        std::memcpy(expected, a, 256);
        std::memcpy(got, a, 256);
        interkernels::averagePlain(expected, b, w, h);
        interkernels::averageFast(got, b, w, h);
        ASSERT_EQ(0, std::memcmp(expected, got, 256)) << "average " << w << "x" << h;
        // The first prediction in the picture (rows kDstStride apart), the second in rows of 16.
        constexpr int kDstStride = 23;
        uint8_t picture[kDstStride * 16];
        auto placeA = [&] {
          std::memset(picture, 0x5A, sizeof(picture));
          for (int y = 0; y < h; ++y) std::memcpy(picture + y * kDstStride, a + y * 16, size_t(w));
        };
        auto matches = [&](const char* what, int w0) {
          for (int i = 0; i < int(sizeof(picture)); ++i) {
            const int x = i % kDstStride, y = i / kDstStride;
            const bool inside = x < w && y < h;
            ASSERT_EQ(picture[i], inside ? expected[y * 16 + x] : 0x5A)
                << what << " into the picture, w0 " << w0 << " block " << w << "x" << h;
          }
        };
        placeA();
        interkernels::averageFast(picture, b, w, h, kDstStride);
        matches("average", 0);
        for (int w0 = -64; w0 <= 128; ++w0) {
          std::memcpy(expected, a, 256);
          std::memcpy(got, a, 256);
          interkernels::weightedPlain(expected, b, w, h, w0);
          interkernels::weightedFast(got, b, w, h, w0);
          ASSERT_EQ(0, std::memcmp(expected, got, 256)) << "weighted w0 " << w0 << " block " << w << "x" << h;
          placeA();
          interkernels::weightedFast(picture, b, w, h, w0, kDstStride);
          matches("weighted", w0);
        }
      }
  }
}

}  // namespace
