// Tests: deblocking tables, the strong and normal filters, and the edge filters against the line filter.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "videotools/h264/DeblockFilter.h"

namespace {

// Eight samples across a vertical edge: p3 p2 p1 p0 | q0 q1 q2 q3.
struct Line {
  uint8_t s[8];
  uint8_t* q0() { return s + 4; }
};

TEST(DeblockFilter, TablesAndChromaQp) {
  EXPECT_EQ(DeblockFilter::getFilterAlpha(15), 0);
  EXPECT_EQ(DeblockFilter::getFilterAlpha(51), 255);
  EXPECT_EQ(DeblockFilter::getFilterBeta(51), 18);
  EXPECT_EQ(DeblockFilter::getTc0(51, 3), 25);
  EXPECT_EQ(DeblockFilter::chromaQp(29, 2), 30);
  EXPECT_EQ(DeblockFilter::chromaQp(51, 12), 39);
  EXPECT_EQ(DeblockFilter::chromaQp(0, -5), 0);
}

// The table of one slice's offsets gives what the tables give for each edge's average qP, and is
// rebuilt when the offsets change.
TEST(DeblockFilter, ThresholdTableFollowsTheOffsets) {
  DeblockFilter::ThresholdTable table;
  const int offsets[][4] = {{0, 0, 0, 0}, {-12, 12, -2, 3}, {12, -12, 12, -12}, {0, 0, 0, 0}};
  for (const auto& o : offsets) {
    table.use(o[0], o[1], o[2], o[3]);
    for (int p = 0; p < 52; ++p)
      for (int q = 0; q < 52; q += 3) {
        const int qPav = (p + q + 1) >> 1;
        const DeblockFilter::Thresholds& t = table.at(p, q);
        ASSERT_EQ(t.indexA, DeblockFilter::clip51(qPav + o[0]));
        ASSERT_EQ(t.alpha, DeblockFilter::alphaTable[t.indexA]);
        ASSERT_EQ(t.beta, DeblockFilter::betaTable[DeblockFilter::clip51(qPav + o[1])]);
      }
    for (int qp = 0; qp < 52; ++qp) {
      ASSERT_EQ(table.chromaQpOf(0, qp), DeblockFilter::chromaQp(qp, o[2]));
      ASSERT_EQ(table.chromaQpOf(1, qp), DeblockFilter::chromaQp(qp, o[3]));
    }
  }
}

TEST(DeblockFilter, StrongLumaFilterAndThresholds) {
  const int indexA = 40, alpha = DeblockFilter::alphaTable[40], beta = DeblockFilter::betaTable[40];
  Line l{{60, 60, 60, 60, 70, 70, 70, 70}};
  DeblockFilter::filterLumaLine(l.q0(), 1, 4, alpha, beta, indexA);
  // |p0 - q0| = 10 < (80 >> 2) + 2: the three-sample filter on both sides.
  EXPECT_EQ(l.s[3], (60 + 120 + 120 + 140 + 70 + 4) >> 3);
  EXPECT_EQ(l.s[2], (60 + 60 + 60 + 70 + 2) >> 2);
  EXPECT_EQ(l.s[1], (120 + 180 + 60 + 60 + 70 + 4) >> 3);
  EXPECT_EQ(l.s[0], 60);
  EXPECT_EQ(l.s[7], 70);
  // A step as large as alpha is a real edge and stays.
  Line e{{0, 0, 0, 0, 80, 80, 80, 80}};
  DeblockFilter::filterLumaLine(e.q0(), 1, 4, alpha, beta, indexA);
  EXPECT_EQ(e.s[3], 0);
  EXPECT_EQ(e.s[4], 80);
}

TEST(DeblockFilter, NormalFilterClipsByTc) {
  const int indexA = 30, alpha = DeblockFilter::alphaTable[30], beta = DeblockFilter::betaTable[30];
  Line l{{50, 50, 50, 50, 60, 60, 60, 60}};
  DeblockFilter::filterLumaLine(l.q0(), 1, 2, alpha, beta, indexA);
  const int tc0 = DeblockFilter::getTc0(30, 2);  // 1; tC = 3 with both sides flat
  const int delta = std::min(3, (40 + 4) >> 3);
  EXPECT_EQ(l.s[3], 50 + delta);
  EXPECT_EQ(l.s[4], 60 - delta);
  EXPECT_EQ(l.s[2], 50 + std::min(tc0, (50 + 55 - 100) >> 1));
  // Chroma touches only p0 and q0, tC = tC0 + 1.
  Line c{{50, 50, 50, 50, 60, 60, 60, 60}};
  DeblockFilter::filterChromaLine(c.q0(), 1, 2, alpha, beta, indexA);
  EXPECT_EQ(c.s[3], 50 + std::min(tc0 + 1, 5));
  EXPECT_EQ(c.s[2], 50);
  // Stride across rows works the same way (horizontal edges).
  uint8_t col[8 * 3];
  for (int i = 0; i < 8; ++i) col[i * 3] = i < 4 ? 50 : 60;
  DeblockFilter::filterChromaLine(col + 4 * 3, 3, 2, alpha, beta, indexA);
  EXPECT_EQ(col[3 * 3], c.s[3]);
}

}  // namespace

namespace {

using LumaEdgeFilter = void (*)(uint8_t*, int, int, const int8_t*, int, int, int);

// The whole-edge filters (vectorised where the machine allows; each luma form the machine has)
// against the line filter, on random samples near the thresholds and extremes, both edge
// directions and mixed strengths per run of lines.
TEST(DeblockFilter, EdgeFiltersEqualTheLineFilter) {
  std::vector<LumaEdgeFilter> lumaForms = {&DeblockFilter::filterLumaEdge, &DeblockFilter::filterLumaEdgeSse2};
  if (DeblockFilter::haveAvx2()) lumaForms.push_back(&DeblockFilter::filterLumaEdgeAvx2);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 6000; ++trial) {
    const bool luma = trial % 2 == 0, vertical = (trial / 2) % 2 == 0;
    const int lines = luma ? 16 : 8, stride = 24;
    uint8_t a[24 * 24], b[24 * 24];
    const int base = rng() % 200;
    for (auto& v : a) v = static_cast<uint8_t>(base + rng() % (trial % 3 == 0 ? 56 : 12));
    if (trial % 40 < 2)
      for (auto& v : a) v = static_cast<uint8_t>(rng() % 2 ? 255 : 0);
    std::memcpy(b, a, sizeof(a));
    int8_t bS[4];
    // Intra edges (all 4 or all 3), inter edges (0..2), and any mix the filter may be given.
    const int kind = rng() % 4;
    for (auto& s : bS) s = static_cast<int8_t>(kind == 0 ? 4 - (trial % 2) : kind == 3 ? rng() % 5 : rng() % 3);
    const int indexA = 16 + rng() % 36, indexB = 16 + rng() % 36;
    const int alpha = DeblockFilter::alphaTable[indexA], beta = DeblockFilter::betaTable[indexB];
    const int step = vertical ? 1 : stride, across = vertical ? stride : 1;
    uint8_t* qa = a + 4 * stride + 4 + (vertical ? 4 : 4 * stride);
    uint8_t* qb = b + (qa - a);
    if (luma)
      lumaForms[size_t(trial / 2) % lumaForms.size()](qa, step, across, bS, alpha, beta, indexA);
    else
      DeblockFilter::filterChromaEdge(qa, step, across, bS, alpha, beta, indexA);
    for (int k = 0; k < lines; ++k) {
      const int s = bS[luma ? k / 4 : k / 2];
      if (!s) continue;
      if (luma)
        DeblockFilter::filterLumaLine(qb + k * across, step, s, alpha, beta, indexA);
      else
        DeblockFilter::filterChromaLine(qb + k * across, step, s, alpha, beta, indexA);
    }
    ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "trial " << trial;
  }
}

}  // namespace

namespace {

// Cb and Cr filtered together equal each plane filtered line by line with its own thresholds,
// in both directions, with one plane's thresholds sometimes zero (left alone).
TEST(DeblockFilter, ChromaPairEqualsTheLineFilterPerPlane) {
  using ChromaPairFilter = void (*)(uint8_t*, uint8_t*, int, int, const int8_t*, const int*, const int*, const int*);
  std::vector<ChromaPairFilter> forms = {&DeblockFilter::filterChromaEdges, &DeblockFilter::filterChromaEdgesSse2};
  if (DeblockFilter::haveAvx2()) forms.push_back(&DeblockFilter::filterChromaEdgesAvx2);
  std::mt19937 rng(11);
  for (int trial = 0; trial < 6000; ++trial) {
    const bool vertical = trial % 2 == 0;
    const int stride = 24;
    uint8_t a[2][24 * 24], b[2][24 * 24];
    const int base = rng() % 200;
    for (auto& plane : a)
      for (auto& v : plane) v = static_cast<uint8_t>(base + rng() % (trial % 3 == 0 ? 56 : 12));
    if (trial % 50 == 0)  // extremes
      for (auto& plane : a)
        for (auto& v : plane) v = static_cast<uint8_t>(rng() % 2 ? 255 : 0);
    std::memcpy(b, a, sizeof(a));
    int8_t bS[4];
    const bool intra = rng() % 3 == 0;
    for (auto& s : bS) s = static_cast<int8_t>(intra ? 4 - (trial % 2) : rng() % 4);
    int alpha[2], beta[2], indexA[2];
    for (int c = 0; c < 2; ++c) {
      indexA[c] = 16 + rng() % 36;
      alpha[c] = DeblockFilter::alphaTable[indexA[c]];
      beta[c] = DeblockFilter::betaTable[16 + rng() % 36];
    }
    if (trial % 7 == 0) alpha[trial % 2] = 0;
    if (trial % 11 == 0) beta[1 - trial % 2] = 0;
    const int step = vertical ? 1 : stride, across = vertical ? stride : 1;
    const int offset = 4 * stride + 4 + (vertical ? 4 : 4 * stride);
    forms[size_t(trial / 2) % forms.size()](a[0] + offset, a[1] + offset, step, across, bS, alpha, beta, indexA);
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 8; ++k)
        if (bS[k / 2])
          DeblockFilter::filterChromaLine(b[c] + offset + k * across, step, bS[k / 2], alpha[c], beta[c], indexA[c]);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "trial " << trial;
  }
}

}  // namespace
