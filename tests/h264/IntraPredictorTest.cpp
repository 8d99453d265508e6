// Tests: intra prediction's DC fall-backs, directional modes, 8x8 filtering and plane clipping.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "videotools/h264/IntraPredictor.h"

namespace {

// Marker for a missing reference sample; the helpers below write it into every top and left entry
// they are not given a value for.
constexpr int32_t NA = IntraReferenceSamples::kUnavailable;

// Builds the reference set of an n x n block. numTopMinus1 = 2n - 1 lets the top row run on into
// the top-right neighbour, giving 8 entries for n = 4 and 16 for n = 8. numLeftMinus1 is n - 1.
// Entries past the given lists, up to 16, become NA, so each list holds at most 16 values.
IntraReferenceSamples blockSet(int n, std::initializer_list<int32_t> top, int32_t corner,
                               std::initializer_list<int32_t> left) {
  IntraReferenceSamples s{};
  s.numTopMinus1 = 2 * n - 1;
  s.numLeftMinus1 = n - 1;
  int i = 0;
  for (int32_t v : top) s.top[i++] = v;
  for (; i < 16; ++i) s.top[i] = NA;
  s.corner = corner;
  i = 0;
  for (int32_t v : left) s.left[i++] = v;
  for (; i < 16; ++i) s.left[i] = NA;
  return s;
}

// Every test predicts into this target with rows 16 samples apart and 256 samples in all; the
// index (8 + 3) * 16 + 4 + 2 and the 256-byte comparisons below rely on that.
PredictionBlock block() {
  PredictionBlock pb{};
  pb.setup(16);
  return pb;
}

TEST(IntraPredictor, DCFallsBackBySide) {
  PredictionBlock pb = block();
  // Mode 2 is DC; with no top, corner or left samples it gives the mid value 128.
  IntraPredictor::predictNxN(blockSet(4, {}, NA, {}), 2, pb);
  EXPECT_EQ(pb.at(3, 3), 128);
  // Top only: 10 + 20 + 30 + 41 = 101, so (101 + 2) >> 2 = 25.
  IntraPredictor::predictNxN(blockSet(4, {10, 20, 30, 41}, NA, {}), 2, pb);
  EXPECT_EQ(pb.at(0, 0), (101 + 2) >> 2);
  // Left only: 1 + 2 + 3 + 4 = 10, so (10 + 2) >> 2 = 3.
  IntraPredictor::predictNxN(blockSet(4, {}, NA, {1, 2, 3, 4}), 2, pb);
  EXPECT_EQ(pb.at(2, 1), (10 + 2) >> 2);
  // Both sides: 101 + 10 = 111, and (111 + 4) >> 3 = 14; the four extra top entries and the corner
  // 9 stay out of the sum.
  IntraPredictor::predictNxN(blockSet(4, {10, 20, 30, 41, 0, 0, 0, 0}, 9, {1, 2, 3, 4}), 2, pb);
  EXPECT_EQ(pb.at(1, 2), (111 + 4) >> 3);
  // Writes land at the block's origin, row by row.
  pb.x0 = 4;
  pb.y0 = 8;
  // Mode 1 copies each left sample across its row, so row 3 holds left[3] = 4 at (y0 + 3) * 16 +
  // x0 + 2.
  IntraPredictor::predictNxN(blockSet(4, {}, NA, {1, 2, 3, 4}), 1, pb);
  EXPECT_EQ(pb.samples[(8 + 3) * 16 + 4 + 2], 4);
}

TEST(IntraPredictor, DirectionalModesOnARamp) {
  // Top 0,10,...,70, corner 100, left 110,...,140: values checked by hand.
  IntraReferenceSamples s = blockSet(4, {0, 10, 20, 30, 40, 50, 60, 70}, 100, {110, 120, 130, 140});
  PredictionBlock pb = block();
  IntraPredictor::predictNxN(s, 3, pb);  // Diagonal_Down_Left
  // Diagonal down-left at (0, 0) is (top[0] + 2 * top[1] + top[2] + 2) >> 2 = 42 >> 2 = 10; at (3,
  // 3) it weights top[7] three times, giving 272 >> 2 = 68.
  EXPECT_EQ(pb.at(0, 0), 10);
  EXPECT_EQ(pb.at(3, 3), (60 + 210 + 2) >> 2);
  IntraPredictor::predictNxN(s, 4, pb);  // Diagonal_Down_Right
  // Diagonal down-right on the diagonal blends top[0], twice the corner and left[0] (312 >> 2 =
  // 78); above the diagonal it uses the top row (82 >> 2 = 20), below it the left column (522 >> 2
  // = 130).
  EXPECT_EQ(pb.at(0, 0), (0 + 200 + 110 + 2) >> 2);
  EXPECT_EQ(pb.at(3, 0), (10 + 40 + 30 + 2) >> 2);
  EXPECT_EQ(pb.at(0, 3), (120 + 260 + 140 + 2) >> 2);
  IntraPredictor::predictNxN(s, 5, pb);  // Vertical_Right
  // Vertical-right at zVR = 0 averages the corner and top[0]: 101 >> 1 = 50.
  EXPECT_EQ(pb.at(0, 0), (100 + 0 + 1) >> 1);
  EXPECT_EQ(pb.at(0, 3), (130 + 240 + 110 + 2) >> 2);  // zVR = -3
  IntraPredictor::predictNxN(s, 6, pb);  // Horizontal_Down
  // At (3, 0), zHD = 2 * 0 - 3 takes top[2], 2 * top[1] and top[0]: 42 >> 2 = 10.
  EXPECT_EQ(pb.at(3, 0), (20 + 20 + 0 + 2) >> 2);  // zHD = -3
  IntraPredictor::predictNxN(s, 7, pb);  // Vertical_Left
  EXPECT_EQ(pb.at(3, 3), (40 + 100 + 60 + 2) >> 2);
  IntraPredictor::predictNxN(s, 8, pb);  // Horizontal_Up
  // Horizontal-up at (1, 2) has zHU = 1 + 2 * 2 = 5, the last blended case: 552 >> 2 = 138. At (3,
  // 3), zHU = 9 lies past it, so the sample is left[3] = 140.
  EXPECT_EQ(pb.at(1, 2), (130 + 3 * 140 + 2) >> 2);  // zHU = 5
  EXPECT_EQ(pb.at(3, 3), 140);
  // Snapshot so mode 9 can be shown to leave all 256 samples as mode 8 wrote them.
  PredictionBlock before = pb;
  IntraPredictor::predictNxN(s, 9, pb);  // out of range: untouched
  EXPECT_EQ(0, memcmp(before.samples, pb.samples, 256));
}

TEST(IntraPredictor, EightByEightFiltering) {
  // Top-right already substituted by p[7, -1]; corner and left missing.
  IntraReferenceSamples s =
      blockSet(8, {8, 16, 24, 32, 40, 48, 56, 64, 64, 64, 64, 64, 64, 64, 64, 64}, NA, {});
  // With the corner missing, top[0] is filtered from itself and top[1] only: 42 >> 2 = 10. top[7]
  // uses both neighbours: 250 >> 2 = 62. The last entry, top[15], weights itself three times: 258
  // >> 2 = 64. Missing entries stay NA.
  IntraPredictor::filter8x8(s);
  EXPECT_EQ(s.top[0], (3 * 8 + 16 + 2) >> 2);
  EXPECT_EQ(s.top[7], (56 + 128 + 64 + 2) >> 2);
  EXPECT_EQ(s.top[15], 64);
  EXPECT_EQ(s.corner, NA);
  EXPECT_EQ(s.left[0], NA);
  // With everything present the corner takes both neighbours.
  IntraReferenceSamples t = blockSet(8, {8, 16, 24, 32, 40, 48, 56, 64, 64, 64, 64, 64, 64, 64, 64, 64}, 4,
                                     {2, 4, 6, 8, 10, 12, 14, 16});
  // With the corner present it joins the filters. The corner becomes (top[0] + 2 * corner +
  // left[0] + 2) >> 2 = 20 >> 2 = 5. top[0] becomes (corner + 2 * 8 + 16 + 2) >> 2 = 9, using the
  // unfiltered corner 4. left[7] weights itself three times: 64 >> 2 = 16.
  IntraPredictor::filter8x8(t);
  EXPECT_EQ(t.corner, (8 + 8 + 2 + 2) >> 2);
  EXPECT_EQ(t.left[7], (14 + 48 + 2) >> 2);
  EXPECT_EQ(t.top[0], (4 + 16 + 16 + 2) >> 2);
}

TEST(IntraPredictor, WholeSetFilteringEqualsTheGeneralForm) {
  std::mt19937 rng(88);
  for (int round = 0; round < 2000; ++round) {
    const int kind = round % 4;  // random, all 0, all 255, 0 or 255 at random
    auto sample = [&]() -> int32_t {
      return kind == 0 ? rng() & 255 : kind == 1 ? 0 : kind == 2 ? 255 : (rng() & 1) * 255;
    };
    // Value-initialised so left entries 8-15, never written, are zero in both copies before the
    // whole struct is compared.
    IntraReferenceSamples s{};
    s.numTopMinus1 = 15;
    s.numLeftMinus1 = 7;
    for (int32_t& v : s.top) v = sample();
    for (int i = 0; i < 8; ++i) s.left[i] = sample();
    s.corner = sample();
    IntraReferenceSamples whole = s, general = s;
    IntraPredictor::filter8x8Whole(whole);
    IntraPredictor::filter8x8(general);
    ASSERT_EQ(0, memcmp(&whole, &general, sizeof whole)) << "round " << round;
  }
}

TEST(IntraPredictor, PlaneClips) {
  IntraReferenceSamples s{};
  for (int i = 0; i < 16; ++i) {
    s.top[i] = i < 8 ? 0 : 255;
    s.left[i] = i < 8 ? 0 : 255;
  }
  s.corner = 0;
  PredictionBlock pb = block();
  // Mode 3 of 16x16 is Plane. Here H = V = 255 * (1 + ... + 8) = 9180, so b = c = (5 * 9180 + 32)
  // >> 6 = 717, and a = 16 * 510 = 8160. At (0, 0), (8160 - 14 * 717 + 16) >> 5 = -59 clips to 0.
  // At (15, 15), (8160 + 16 * 717 + 16) >> 5 = 614 clips to 255.
  IntraPredictor::predict16x16(s, 3, pb);
  EXPECT_EQ(pb.at(0, 0), 0);
  EXPECT_EQ(pb.at(15, 15), 255);
}

// A picture area of 24 x 24 samples whose block starts at (8, 8): random, or one of the extremes.
std::vector<uint8_t> area(std::mt19937& rng, int kind) {
  std::vector<uint8_t> a(24 * 24);
  // Kind 0 is noise, 1 all 0, 2 all 255, 3 each sample 0 or 255 at random.
  for (uint8_t& v : a) v = kind == 0 ? uint8_t(rng()) : kind == 1 ? 0 : kind == 2 ? 255 : (rng() & 1) * 255;
  return a;
}

// The reference set gathered as the decoder gathers it, unavailable sides marked.
IntraReferenceSamples gathered(const uint8_t* at, int stride, int n, bool availA, bool availB, bool availD) {
  IntraReferenceSamples s{};
  // Only n top entries are gathered, with no top-right extension; the 4x4 and 8x8 tests add that
  // themselves.
  s.numTopMinus1 = s.numLeftMinus1 = n - 1;
  for (int i = 0; i < n; ++i) {
    s.top[i] = availB ? at[-stride + i] : NA;
    s.left[i] = availA ? at[i * stride - 1] : NA;
  }
  s.corner = availD ? at[-stride - 1] : NA;
  return s;
}

TEST(IntraPredictor, RowFormsEqualTheGatheredForms) {
  std::mt19937 rng(29);
  const int stride = 24;
  for (int round = 0; round < 400; ++round) {
    const std::vector<uint8_t> a = area(rng, round % 4);
    // The block origin is (8, 8), so the row above, the left column and the corner lie inside the
    // area whatever the availability bits say.
    const uint8_t* at = a.data() + 8 * stride + 8;
    for (int avail = 0; avail < 8; ++avail) {
      const bool availA = avail & 1, availB = avail & 2, availD = avail & 4;
      for (int mode = 0; mode < 5; ++mode) {
        for (int n : {16, 8}) {
          PredictionBlock fast = block(), plain = block();
          const IntraReferenceSamples s = gathered(at, stride, n, availA, availB, availD);
          const bool done = n == 16 ? IntraPredictor::predict16x16Rows(at, stride, availA, availB, availD, mode, fast)
                                    : IntraPredictor::predictChromaRows(at, stride, availA, availB, availD, mode, fast);
          if (n == 16)
            IntraPredictor::predict16x16(s, mode, plain);
          else
            IntraPredictor::predictChroma(s, mode, plain);
          // Refused only where a side the mode reads is missing; then nothing is written.
          const bool needsA = mode == 3 || mode == 1;
          // Vertical is mode 0 for 16x16 but mode 2 for chroma, whose mode 0 is DC; mode 4 is
          // refused for both.
          const bool needsB = mode == 3 || mode == (n == 16 ? 0 : 2);
          // Plane needs all three sides: avail = 3 gives A and B without D, so the call is
          // refused.
          const bool ok = mode < 4 && (!needsA || availA) && (!needsB || availB) && (mode != 3 || availD);
          ASSERT_EQ(done, ok) << "n " << n << " mode " << mode << " avail " << avail;
          if (done)
            ASSERT_EQ(0, memcmp(fast.samples, plain.samples, 256))
                << "n " << n << " mode " << mode << " avail " << avail << " round " << round;
          else
            ASSERT_EQ(0, memcmp(fast.samples, block().samples, 256));
          // Written over the picture itself: the block gets the same samples, nothing else changes.
          std::vector<uint8_t> inPlace = a;
          // The call reads its references from the same rows it writes. The expectation comes from
          // the untouched copy a, so the block must equal one predicted from unmodified
          // references.
          uint8_t* out = inPlace.data() + 8 * stride + 8;
          const bool doneInPlace =
              n == 16 ? IntraPredictor::predict16x16Rows(out, stride, availA, availB, availD, mode, out, stride)
                      : IntraPredictor::predictChromaRows(out, stride, availA, availB, availD, mode, out, stride);
          ASSERT_EQ(doneInPlace, done);
          for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
              // On refusal no sample counts as in the block, so the whole area must be unchanged.
              const bool inBlock = done && y >= 8 && y < 8 + n && x >= 8 && x < 8 + n;
              ASSERT_EQ(inPlace[y * stride + x], inBlock ? plain.at(x - 8, y - 8) : a[y * stride + x])
                  << "n " << n << " mode " << mode << " avail " << avail << " at " << x << "," << y;
            }
        }
      }
    }
  }
}

// Intra 4x4 straight from the picture against the gathered form: every mode, every combination
// of available sides, random and extreme samples, and written over the picture itself.
TEST(IntraPredictor, FourByFourRowFormEqualsTheGatheredForm) {
  std::mt19937 rng(31);
  const int stride = 24;
  for (int round = 0; round < 400; ++round) {
    const std::vector<uint8_t> a = area(rng, round % 4);
    const uint8_t* at = a.data() + 8 * stride + 8;
    for (int avail = 0; avail < 16; ++avail) {
      const bool availA = avail & 1, availB = avail & 2, availC = avail & 4, availD = avail & 8;
      IntraReferenceSamples s = gathered(at, stride, 4, availA, availB, availD);
      s.numTopMinus1 = 7;
      // Top-right entries come from the picture when C is available, else they repeat top[3],
      // which is itself NA when B is missing.
      for (int x = 4; x < 8; ++x) s.top[x] = availC ? at[-stride + x] : s.top[3];
      for (int mode = 0; mode < 10; ++mode) {
        PredictionBlock plain = block();
        IntraPredictor::predictNxN(s, mode, plain);
        uint8_t fast[16 * 4];
        // Filled with 7 so that any write in columns 4-15 of the 16-wide rows, or any write on
        // refusal, shows.
        std::memset(fast, 7, sizeof(fast));
        const bool done = IntraPredictor::predict4x4Rows(at, stride, availA, availB, availC, availD, mode, fast, 16);
        // DC reads no side. Horizontal and horizontal-up need A; vertical, down-left and
        // vertical-left need B; modes 4-6 need A, B and D.
        const bool needsA = mode == 1 || mode == 8 || (mode >= 4 && mode <= 6);
        const bool needsB = mode == 0 || mode == 3 || (mode >= 4 && mode <= 7);
        const bool ok = mode < 9 && (!needsA || availA) && (!needsB || availB) &&
                        (mode < 4 || mode > 6 || availD);
        ASSERT_EQ(done, ok) << "mode " << mode << " avail " << avail;
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 16; ++x)
            ASSERT_EQ(fast[y * 16 + x], done && x < 4 ? plain.at(x, y) : 7)
                << "mode " << mode << " avail " << avail << " round " << round << " at " << x << "," << y;
        if (!done) continue;
        std::vector<uint8_t> inPlace = a;
        uint8_t* out = inPlace.data() + 8 * stride + 8;
        IntraPredictor::predict4x4Rows(out, stride, availA, availB, availC, availD, mode, out, stride);
        for (int y = 0; y < 24; ++y)
          for (int x = 0; x < 24; ++x) {
            const bool inBlock = y >= 8 && y < 12 && x >= 8 && x < 12;
            ASSERT_EQ(inPlace[y * stride + x], inBlock ? plain.at(x - 8, y - 8) : a[y * stride + x])
                << "mode " << mode << " avail " << avail << " at " << x << "," << y;
          }
      }
    }
  }
}

// Intra 8x8 straight from the picture against the gathered and filtered form, as the 4x4 test.
TEST(IntraPredictor, EightByEightRowFormEqualsTheGatheredForm) {
  std::mt19937 rng(37);
  const int stride = 32;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> a(32 * 32);
    for (uint8_t& v : a) v = round % 4 == 0 ? uint8_t(rng()) : round % 4 == 1 ? 0 : round % 4 == 2 ? 255 : (rng() & 1) * 255;
    const uint8_t* at = a.data() + 8 * stride + 8;
    for (int avail = 0; avail < 16; ++avail) {
      const bool availA = avail & 1, availB = avail & 2, availC = avail & 4, availD = avail & 8;
      IntraReferenceSamples s = gathered(at, stride, 8, availA, availB, availD);
      s.numTopMinus1 = 15;
      for (int x = 8; x < 16; ++x) s.top[x] = availC ? at[-stride + x] : s.top[7];
      // Filtered before predicting, so predict8x8Rows must give the filtered result from raw
      // picture samples.
      IntraPredictor::filter8x8(s);
      for (int mode = 0; mode < 10; ++mode) {
        PredictionBlock plain = block();
        IntraPredictor::predictNxN(s, mode, plain);
        uint8_t fast[16 * 8];
        std::memset(fast, 7, sizeof(fast));
        const bool done = IntraPredictor::predict8x8Rows(at, stride, availA, availB, availC, availD, mode, fast, 16);
        // The row form takes only cases with A, B and D all available and never modes 5 or 6;
        // every other case must be refused, with the buffer left at 7.
        ASSERT_EQ(done, availA && availB && availD && mode != 5 && mode != 6 && mode < 9)
            << "mode " << mode << " avail " << avail;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 16; ++x)
            ASSERT_EQ(fast[y * 16 + x], done && x < 8 ? plain.at(x, y) : 7)
                << "mode " << mode << " avail " << avail << " round " << round << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
