// Tests: the optimised inverse transforms against their plain form, DC paths and huge levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "videotools/h264/ResidualTransform.h"

namespace {

// The standard's scaling and transform written out plainly (no shortcuts),
// to hold the optimised paths against.
const int zz[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Each table maps a scan index k to a raster position p = 4 * row + column: zz for zig-zag, fs for
// field scan. For example, fs[1] = 4 lies directly below the DC.
const int fs[16] = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
// normAdjust4x4 per qP % 6, with columns for positions whose row and column are both even, both
// odd, or mixed.
const int v[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};

// The scaling factor (weight times normAdjust) of raster position p.
int scale4x4(int p, int qP, const uint8_t* w) {
  // Weight lists are in zig-zag order, so the weight for p is found at the k with zz[k] == p. For
  // p = 5 (row 1, column 1), the class is 1 and the factor is w[4] * v[qP % 6][1].
  const int i = p / 4, j = p % 4;
  const int cls = (i % 2 == 0 && j % 2 == 0) ? 0 : (i % 2 == 1 && j % 2 == 1) ? 1 : 2;
  int k = 0;
  while (zz[k] != p) ++k;
  return w[k] * v[qP % 6][cls];
}

// Inverse scan, then scale, then the row and column passes of the 4x4 transform, then the final (x
// + 32) >> 6. With scaleDC false the DC is taken as is.
void plain4x4(const int32_t* levels, int qP, bool scaleDC, const uint8_t* w, bool field, int32_t out[16]) {
  int32_t c[16] = {}, d[16];
  for (int k = 0; k < 16; ++k) c[(field ? fs : zz)[k]] = levels[k];
  for (int p = 0; p < 16; ++p) {
    const int ls = scale4x4(p, qP, w);
    // From qP 24 the product is shifted left by qP / 6 - 4. Below that, 1 << (3 - qP / 6) is added
    // and the sum is shifted right by 4 - qP / 6, so qP 23 gives (c * LS + 1) >> 1.
    if (p == 0 && !scaleDC)
      d[p] = c[p];
    else if (qP >= 24)
      d[p] = (c[p] * ls) << (qP / 6 - 4);
    else
      d[p] = (c[p] * ls + (1 << (3 - qP / 6))) >> (4 - qP / 6);
  }
  int32_t f[16], h[16];
  for (int i = 0; i < 4; ++i) {
    const int32_t* r = d + 4 * i;
    // The standard's halves are right shifts, so with an arithmetic shift an odd negative value
    // rounds down: -3 >> 1 is -2.
    int e0 = r[0] + r[2], e1 = r[0] - r[2], e2 = (r[1] >> 1) - r[3], e3 = r[1] + (r[3] >> 1);
    f[4 * i] = e0 + e3, f[4 * i + 1] = e1 + e2, f[4 * i + 2] = e1 - e2, f[4 * i + 3] = e0 - e3;
  }
  for (int j = 0; j < 4; ++j) {
    int g0 = f[j], g1 = f[4 + j], g2 = f[8 + j], g3 = f[12 + j];
    int e0 = g0 + g2, e1 = g0 - g2, e2 = (g1 >> 1) - g3, e3 = g1 + (g3 >> 1);
    h[j] = e0 + e3, h[4 + j] = e1 + e2, h[8 + j] = e1 - e2, h[12 + j] = e0 - e3;
  }
  for (int p = 0; p < 16; ++p) out[p] = (h[p] + 32) >> 6;
}

// lists holds six 16-entry weight lists. With component 2 the transform reads list 0, or list 3 at
// offset 48 when inter, and the plain call mirrors that choice.
TEST(ResidualTransform, FourByFourMatchesPlainFormAcrossShortcuts) {
  std::mt19937 rng(7);
  uint8_t lists[6 * 16];
  for (auto& x : lists) x = static_cast<uint8_t>(4 + rng() % 60);
  for (int trial = 0; trial < 4000; ++trial) {
    int32_t levels[16] = {};
    const int shape = trial % 4;  // empty, DC only, column 0 only, anything
    if (shape == 1) levels[0] = static_cast<int32_t>(rng() % 41) - 20;
    // Zig-zag indices 0, 2, 3 and 9 are raster 0, 4, 8 and 12, the first column. Under the field
    // scan they are raster 0, 1, 8 and 6.
    if (shape == 2)
      for (int k : {0, 2, 3, 9}) levels[k] = static_cast<int32_t>(rng() % 21) - 10;
    if (shape == 3)
      for (int k = 0; k < 16; ++k)
        if (rng() % 3 == 0) levels[k] = static_cast<int32_t>(rng() % 41) - 20;
    const int qP = static_cast<int>(rng() % 52);
    const bool scaleDC = rng() % 2, field = rng() % 2, inter = rng() % 2;
    ResidualTransform t;
    t.setContext(2, lists, nullptr, inter, field);
    t.transform4x4(levels, qP, scaleDC);
    int32_t want[16];
    plain4x4(levels, qP, scaleDC, lists + (inter ? 48 : 0), field, want);
    // residual holds 8 entries per row, so raster p sits at (p / 4) * 8 + p % 4.
    for (int p = 0; p < 16; ++p)
      ASSERT_EQ(t.residual[(p / 4) * 8 + p % 4], want[p]) << "trial " << trial << " pos " << p;
  }
}

// The fused form adds the residual to the prediction and writes bytes. Both outputs start filled
// with 7, so a write outside the 4 x 4 area at stride 24 also shows in memcmp.
TEST(ResidualTransform, FusedAddEqualsPlainFormOnRandomAndExtremeBlocks) {
  std::mt19937 rng(29);
  uint8_t lists[6 * 16];
  for (int trial = 0; trial < 20000; ++trial) {
    const int kind = trial % 5;  // empty, DC only, sparse small, dense small, extremes
    int16_t levels[16] = {};
    for (int k = 0; k < 16; ++k) {
      if (kind == 1 && k > 0) break;
      if (kind == 2 && rng() % 4) continue;
      // Extremes: a third of the levels are 32767 or -32768 and the rest are any 16-bit value. In
      // these trials weights are often 255 and dc is a full 32-bit value.
      if (kind == 4) levels[k] = int16_t(rng() % 3 == 0 ? (rng() % 2 ? 32767 : -32768) : int(rng() % 65536) - 32768);
      else if (kind > 0) levels[k] = int16_t(int(rng() % 81) - 40);
    }
    const bool flat = trial % 3 == 0;
    for (auto& x : lists) x = kind == 4 && rng() % 2 ? 255 : uint8_t(1 + rng() % 255);
    const int qP = int(rng() % 52);
    const bool scaleDC = rng() % 2, field = rng() % 2, inter = rng() % 2;
    const int32_t dc = kind == 4 ? int32_t(rng()) : int32_t(rng() % 8001) - 4000;
    uint8_t pred[64];
    for (auto& x : pred) x = uint8_t(kind == 4 && rng() % 2 ? (rng() % 2 ? 255 : 0) : rng());
    ResidualTransform t;
    // Component 0 runs every third trial, and flat weights (no list) every third trial, on
    // different thirds.
    t.setContext(trial % 3 == 1 ? 0 : 2, flat ? nullptr : lists, nullptr, inter, field);
    constexpr int kStride = 24;
    uint8_t want[4 * kStride], got[4 * kStride];
    std::memset(want, 7, sizeof(want));
    std::memset(got, 7, sizeof(got));
    t.addTransform4x4(levels, dc, qP, scaleDC, pred, got, kStride);
    t.addTransform4x4Plain(levels, dc, qP, scaleDC, pred, want, kStride);
    ASSERT_EQ(0, std::memcmp(want, got, sizeof(want)))
        << "trial " << trial << " kind " << kind << " qP " << qP << " scaleDC " << scaleDC << " field " << field;
  }
}

// Blocks whose scaled coefficients add up, in size, to around where the fused 4x4 form leaves
// 16-bit lanes for 32-bit ones (32,700), with signs at random or all alike, some with everything
// in the top-left 3 x 3 positions, where every factor of the transform is 1: the sums inside the
// transform then come as close as they can to what 16 bits hold.
TEST(ResidualTransform, FusedAddEqualsPlainFormAroundNarrowLaneLimits) {
  std::mt19937 rng(41);
  uint8_t lists[6 * 16];
  for (int trial = 0; trial < 30000; ++trial) {
    // Flat weights on even trials. corner sets every share outside the top-left 3 x 3 to zero.
    const bool flat = trial % 2 == 0;
    for (auto& x : lists) x = uint8_t(1 + rng() % 255);
    const int qP = int(rng() % 52);
    const bool scaleDC = rng() % 2, field = rng() % 3 == 0, corner = rng() % 2;
    ResidualTransform t;
    t.setContext(2, flat ? nullptr : lists, nullptr, false, field);
    const int signs = int(rng() % 3);  // random, all positive, all negative
    // Shares of the total size, then levels giving about that share of it.
    double share[16], sum = 0;
    for (int k = 0; k < 16; ++k) {
      const int p = (field ? fs : zz)[k];
      share[k] = corner && (p % 4 == 3 || p / 4 == 3) ? 0 : double(1 + rng() % 100);
      // An unscaled DC gets its size from dc instead, so its level stays 0.
      if (k == 0 && !scaleDC) share[k] = 0;
      sum += share[k];
    }
    // The aim is 32700, within 3% either side. An unscaled dc takes up to 59% of it.
    const double total = 32700 * (0.97 + 0.06 * double(rng() % 1001) / 1000.0);
    const int32_t dc = scaleDC ? 0 : int32_t(total * (rng() % 60) / 100.0);
    // The scaling shift as a factor, with rounding left out: from qP 24 a multiply by 1 << (qP / 6
    // - 4), below that a divide by 1 << (4 - qP / 6). For example, qP 30 gives 2.
    const double step = qP >= 24 ? double(1 << (qP / 6 - 4)) : 1.0 / (1 << (4 - qP / 6));
    int16_t levels[16];
    for (int k = 0; k < 16; ++k) {
      double target = (total - std::abs(dc)) * share[k] / sum;
      if (signs == 2 || (signs == 0 && rng() % 2)) target = -target;
      // Each level is its share over LS times step, so each scaled coefficient comes near its
      // share. LS uses t.weights4x4: with flat weights of 16 at qP 30, a scaled DC has LS 160 and
      // a level of target / 320.
      levels[k] = int16_t(std::lround(target / (scale4x4((field ? fs : zz)[k], qP, t.weights4x4) * step)));
    }
    uint8_t pred[64];
    for (auto& x : pred) x = uint8_t(rng());
    constexpr int kStride = 8;
    uint8_t want[4 * kStride], got[4 * kStride];
    std::memset(want, 7, sizeof(want));
    std::memset(got, 7, sizeof(got));
    // When all signs are negative, dc is negated too, so every term has the same sign.
    const int32_t signedDC = signs == 2 ? -dc : dc;
    t.addTransform4x4(levels, signedDC, qP, scaleDC, pred, got, kStride);
    t.addTransform4x4Plain(levels, signedDC, qP, scaleDC, pred, want, kStride);
    ASSERT_EQ(0, std::memcmp(want, got, sizeof(want))) << "trial " << trial << " qP " << qP << " field " << field;
  }
}

// Flat lists (nullptr) give a weight of 16 everywhere, as LS = 16 * 18 at qP 23 below shows.
TEST(ResidualTransform, FourByFourEdgeCases) {
  ResidualTransform t;
  t.setContext(2, nullptr, nullptr, false, false);
  // An unscaled DC alone gives a flat residual.
  int32_t dcOnly[16] = {100};
  // A DC alone passes through both 1-D passes unchanged to all 16 positions, so each position is
  // (100 + 32) >> 6 = 2.
  t.transform4x4(dcOnly, 30, false);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(t.residual[y * 8 + x], (100 + 32) >> 6);
  // qP 23 rounds and shifts right, qP 24 multiplies: flat lists, level 1 at DC.
  int32_t one[16] = {1};
  t.transform4x4(one, 23, true);  // LS = 16 * 18 = 288, k = 3: (288 + 1) >> 1 = 144
  EXPECT_EQ(t.coefficients[0], 144);
  t.transform4x4(one, 24, true);  // LS = 160, k = 4: 160
  EXPECT_EQ(t.coefficients[0], 160);
  // The field scan puts scan index 1 below the DC, the zig-zag beside it.
  int32_t second[16] = {0, 5};
  // coefficients is also 8 per row: index 8 is row 1, column 0 (fs[1] = 4), and index 1 is row 0,
  // column 1.
  t.setContext(2, nullptr, nullptr, false, true);
  t.inverseScan4x4(second);
  EXPECT_EQ(t.coefficients[8], 5);
  t.setContext(2, nullptr, nullptr, false, false);
  t.inverseScan4x4(second);
  EXPECT_EQ(t.coefficients[1], 5);
}

TEST(ResidualTransform, ChromaDCTable) {
  ResidualTransform t;
  t.setContext(0, nullptr, nullptr, false, false);
  const int16_t one[4] = {1, 0, 0, 0};
  // Flat weight 16 times normAdjust 10 at qP 0 gives LS 160, shifted right by 5. qP 6 doubles it
  // before the shift.
  t.transformChromaDC(one, 0);
  EXPECT_EQ(t.chromaDC(0), 160 >> 5);
  t.transformChromaDC(one, 6);
  EXPECT_EQ(t.chromaDC(0), (160 << 1) >> 5);
  // (0, 4, 0, 0): the right-hand blocks negative, the left-hand ones positive.
  const int16_t c1[4] = {0, 4, 0, 0};
  // Index 1 is the horizontal frequency, so blocks 1 and 3 come out as the negatives of blocks 0
  // and 2.
  t.transformChromaDC(c1, 12);
  EXPECT_GT(t.chromaDC(0), 0);
  EXPECT_GT(t.chromaDC(2), 0);
  EXPECT_EQ(t.chromaDC(1), -t.chromaDC(0));
  EXPECT_EQ(t.chromaDC(3), -t.chromaDC(0));
  // Lists: an inter Cr block reads list 5, an intra Cb block list 1.
  uint8_t lists[96];
  // Each entry is its list number plus 1, so weights4x4[0] names the list read: 6 is list 5 and 2
  // is list 1.
  for (int i = 0; i < 96; ++i) lists[i] = static_cast<uint8_t>(i / 16 + 1);
  t.setContext(1, lists, nullptr, true, false);
  EXPECT_EQ(t.weights4x4[0], 6);
  t.setContext(0, lists, nullptr, false, false);
  EXPECT_EQ(t.weights4x4[0], 2);
}

// Below qP 36 the luma DC rounds and shifts right by 6 - qP / 6. From 36 it multiplies by 1 << (qP
// / 6 - 6), which is 1 at qP 36.
TEST(ResidualTransform, LumaDCSwitchesAt36) {
  ResidualTransform t;
  t.setContext(2, nullptr, nullptr, false, false);
  int16_t dc[16] = {1};  // f = 1 everywhere
  t.transformLumaDC(dc, 35);  // LS = 16 * 18 = 288, k = 5: (288 + 1) >> 1
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(t.lumaDC(i, j), 144);
  t.transformLumaDC(dc, 36);  // LS = 160, k = 6
  EXPECT_EQ(t.lumaDC(3, 3), 160);
}

// 8x8 in the standard's plain form.
void plain8x8(const int16_t* levels, int qP, const uint8_t* w, bool field, int32_t out[64]) {
  // The 8x8 zig-zag and field scans map a scan index to raster position 8 * row + column. v is
  // normAdjust8x8 per qP % 6 over six position classes.
  static const int zz[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  static const int fs[64] = {0,  8,  16, 1,  9,  24, 32, 17, 2,  25, 40, 48, 56, 33, 10, 3,
                             18, 41, 49, 57, 26, 11, 4,  19, 34, 42, 50, 58, 27, 12, 5,  20,
                             35, 43, 51, 59, 28, 13, 6,  21, 36, 44, 52, 60, 29, 14, 22, 37,
                             45, 53, 61, 30, 7,  15, 38, 46, 54, 62, 23, 31, 39, 47, 55, 63};
  static const int v[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                              {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
  int32_t d[64] = {};
  for (int k = 0; k < 64; ++k) {
    int p = (field ? fs : zz)[k], i = p / 8, j = p % 8;
    // Positions are classed by their row and column residues, as the standard does: both multiples
    // of 4 is class 0, both odd is class 1, and so on down to class 5.
    int cls = (i % 4 == 0 && j % 4 == 0)   ? 0
              : (i % 2 == 1 && j % 2 == 1) ? 1
              : (i % 4 == 2 && j % 4 == 2) ? 2
              : ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) ? 3
              : ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) ? 4
                                                                           : 5;
    int kz = 0;
    while (zz[kz] != p) ++kz;
    int ls = w[kz] * v[qP % 6][cls];
    // From qP 36 the product is shifted left by qP / 6 - 6. Below that, 1 << (5 - qP / 6) is added
    // and the sum is shifted right by 6 - qP / 6, so qP 35 gives (level * LS + 1) >> 1.
    d[p] = qP >= 36 ? (levels[k] * ls) << (qP / 6 - 6) : (levels[k] * ls + (1 << (5 - qP / 6))) >> (6 - qP / 6);
  }
  // One 8-point inverse transform, done in place over eight values s apart. Rows use s = 1, and
  // columns use s = 8 once every row is done.
  auto pass = [](int32_t* a, int s) {
    int32_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = a[i * s];
    int e0 = x[0] + x[4], e1 = -x[3] + x[5] - x[7] - (x[7] >> 1), e2 = x[0] - x[4],
        e3 = x[1] + x[7] - x[3] - (x[3] >> 1), e4 = (x[2] >> 1) - x[6], e5 = -x[1] + x[7] + x[5] + (x[5] >> 1),
        e6 = x[2] + (x[6] >> 1), e7 = x[3] + x[5] + x[1] + (x[1] >> 1);
    int f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2), f4 = e2 - e4, f5 = (e3 >> 2) - e5,
        f6 = e0 - e6, f7 = e7 - (e1 >> 2);
    int g[8] = {f0 + f7, f2 + f5, f4 + f3, f6 + f1, f6 - f1, f4 - f3, f2 - f5, f0 - f7};
    for (int i = 0; i < 8; ++i) a[i * s] = g[i];
  };
  for (int i = 0; i < 8; ++i) pass(d + 8 * i, 1);
  for (int j = 0; j < 8; ++j) pass(d + j, 8);
  for (int p = 0; p < 64; ++p) out[p] = (d[p] + 32) >> 6;
}

// lists8 holds two 64-entry lists, intra first and inter at offset 64. The transform is given only
// the 8x8 lists.
TEST(ResidualTransform, EightByEightMatchesPlainFormAcrossShortcuts) {
  std::mt19937 rng(11);
  uint8_t lists8[2 * 64];
  for (auto& x : lists8) x = static_cast<uint8_t>(4 + rng() % 60);
  for (int trial = 0; trial < 3000; ++trial) {
    int16_t levels[64] = {};
    const int shape = trial % 4;  // empty, DC only, top-left quadrant, anywhere
    const bool field = rng() % 2, inter = rng() % 2;
    if (shape == 1) levels[0] = static_cast<int16_t>(rng() % 41) - 20;
    // Shape 2 sets zig-zag indices 0, 1, 2, 4 and 12, which are raster 0, 1, 8, 9 and 18, all in
    // the top-left quadrant. In field trials it leaves the block empty.
    if (shape == 2)
      for (int k : {0, 1, 2, 4, 12})  // zig-zag indices inside the quadrant
        if (!field) levels[k] = static_cast<int16_t>(rng() % 21) - 10;
    if (shape == 3)
      for (int k = 0; k < 64; ++k)
        if (rng() % 4 == 0) levels[k] = static_cast<int16_t>(rng() % 41) - 20;
    const int qP = static_cast<int>(rng() % 52);
    ResidualTransform t;
    t.setContext(2, nullptr, lists8, inter, field);
    t.transform8x8(levels, qP);
    int32_t want[64];
    plain8x8(levels, qP, lists8 + (inter ? 64 : 0), field, want);
    // Here residual is read at p directly, 8 entries per row.
    for (int p = 0; p < 64; ++p) ASSERT_EQ(t.residual[p], want[p]) << "trial " << trial << " pos " << p;
  }
}

// The same fused-against-plain check for 8x8, at stride 24 over 8 rows. Flat trials pass no 8x8
// list.
TEST(ResidualTransform, FusedAdd8x8EqualsPlainFormOnRandomAndExtremeBlocks) {
  std::mt19937 rng(58);
  uint8_t lists8[2 * 64];
  for (int trial = 0; trial < 6000; ++trial) {
    const int kind = trial % 5;  // empty, DC only, sparse small, dense small, extremes
    int16_t levels[64] = {};
    for (int k = 0; k < 64; ++k) {
      if (kind == 1 && k > 0) break;
      if (kind == 2 && rng() % 6) continue;
      if (kind == 4) levels[k] = int16_t(rng() % 3 == 0 ? (rng() % 2 ? 32767 : -32768) : int(rng() % 65536) - 32768);
      else if (kind > 0) levels[k] = int16_t(int(rng() % 81) - 40);
    }
    const bool flat = trial % 3 == 0, field = rng() % 2, inter = rng() % 2;
    for (auto& x : lists8) x = kind == 4 && rng() % 2 ? 255 : uint8_t(1 + rng() % 255);
    const int qP = int(rng() % 52);
    uint8_t pred[8 * 16];
    for (auto& x : pred) x = uint8_t(kind == 4 && rng() % 2 ? (rng() % 2 ? 255 : 0) : rng());
    ResidualTransform t;
    t.setContext(2, nullptr, flat ? nullptr : lists8, inter, field);
    constexpr int kStride = 24;
    uint8_t want[8 * kStride], got[8 * kStride];
    std::memset(want, 7, sizeof(want));
    std::memset(got, 7, sizeof(got));
    t.addTransform8x8(levels, qP, pred, got, kStride);
    t.addTransform8x8Plain(levels, qP, pred, want, kStride);
    ASSERT_EQ(0, std::memcmp(want, got, sizeof(want)))
        << "trial " << trial << " kind " << kind << " qP " << qP << " field " << field << " flat " << flat;
  }
}

// Values near ±255 and past 16 bits reach both clip ends of the byte output. Between 1 and 4
// groups are used.
TEST(ResidualTransform, FlatAddEqualsPlainForm) {
  std::mt19937 rng(4);
  for (int trial = 0; trial < 4000; ++trial) {
    const int groups = 1 + trial % 4;
    int32_t values[4];
    for (int32_t& v : values) {
      const int kind = int(rng() % 4);  // small, around the clip ends, beyond 16 bits, anything
      v = kind == 0 ? int32_t(rng() % 101) - 50
        : kind == 1 ? (rng() % 2 ? 255 : -255) + int32_t(rng() % 5) - 2
        : kind == 2 ? (rng() % 2 ? 40000 : -40000)
                    : int32_t(rng());
    }
    uint8_t pred[4 * 16 + 16];
    for (auto& x : pred) x = uint8_t(rng() % 3 == 0 ? (rng() % 2 ? 255 : 0) : rng());
    constexpr int kStride = 24;
    uint8_t want[4 * kStride], got[4 * kStride];
    std::memset(want, 7, sizeof(want));
    std::memset(got, 7, sizeof(got));
    ResidualTransform::addFlat(values, groups, pred, got, kStride);
    ResidualTransform::addFlatPlain(values, groups, pred, want, kStride);
    ASSERT_EQ(0, std::memcmp(want, got, sizeof(want))) << "trial " << trial << " groups " << groups;
  }
}

// The same alternating extremes go to every entry point. The test passes if none traps, which
// SUCCEED records.
TEST(ResidualTransform, HugeLevelsStayDefined) {
  // Broken streams may carry levels no encoder makes: no overflow, no trap.
  ResidualTransform t;
  t.setContext(2, nullptr, nullptr, false, false);
  int16_t big[64];
  for (int i = 0; i < 64; ++i) big[i] = (i % 2) ? 32767 : -32768;
  t.transform4x4(big, 51, true);
  t.transformLumaDC(big, 51);
  t.transformChromaDC(big, 39);
  t.transform8x8(big, 51);
  SUCCEED();
}

}  // namespace
