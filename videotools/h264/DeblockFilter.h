#pragma once

#include <cstdint>

#include "videotools/h264/SampleClip.h"

// Sample arithmetic of the in-loop deblocking filter for 8-bit samples:
// the threshold tables and the filtering of one line of samples across an
// edge. q0 points at the first sample of the current block; p samples lie
// at q0[-step], q0[-2 * step], ... and q samples at q0[0], q0[step], ...
class DeblockFilter {
 public:
  static const int32_t alphaTable[52];  // alpha' by indexA
  static const int32_t betaTable[52];   // beta' by indexB
  static const int32_t tc0Table[3][52];  // tC0' for bS 1..3 by indexA
  static const int32_t chromaQpTable[52];  // QPC by qPI 0..51

  static int32_t getFilterAlpha(int indexA) { return alphaTable[indexA]; }
  static int32_t getFilterBeta(int indexB) { return betaTable[indexB]; }
  static int32_t getTc0(int indexA, int bS) { return tc0Table[bS - 1][indexA]; }

  // QPC of a macroblock for the chroma offset of one component.
  static int chromaQp(int qpy, int offset) {
    int qpi = qpy + offset;
    qpi = qpi < 0 ? 0 : qpi > 51 ? 51 : qpi;
    return chromaQpTable[qpi];
  }

  static int clip51(int v) { return v < 0 ? 0 : v > 51 ? 51 : v; }

  struct Thresholds {
    int16_t alpha, beta, indexA;
  };
  // What every edge of a slice looks up, for one set of filter and chroma offsets: the thresholds
  // by the edge's average qP (luma and chroma alike), and the chroma qP of each luma qP.
  class ThresholdTable {
   public:
    // Rebuilds only when the offsets differ from the last ones.
    void use(int offsetA, int offsetB, int cbOffset, int crOffset) {
      if (offsetA != key[0] || offsetB != key[1] || cbOffset != key[2] || crOffset != key[3])
        build(offsetA, offsetB, cbOffset, crOffset);
    }
    // An edge between macroblocks (or chroma blocks) of qP p and q, each 0..51.
    const Thresholds& at(int qPp, int qPq) const { return byAverage[(bounded(qPp) + bounded(qPq) + 1) >> 1]; }
    // QPC of component c (0 Cb, 1 Cr) for a luma qP.
    int chromaQpOf(int c, int qpy) const { return chroma[c][bounded(qpy)]; }

   private:
    // Records always hold 0..51; anything else reads the last entry rather than outside the table.
    static unsigned bounded(int qp) { return unsigned(qp) < 51u ? unsigned(qp) : 51u; }
    void build(int offsetA, int offsetB, int cbOffset, int crOffset);
    int key[4] = {INT32_MIN, 0, 0, 0};
    Thresholds byAverage[52];
    uint8_t chroma[2][52];
  };

  // The 16 lines of a luma edge: runs of four lines share bS[run] (0 leaves
  // them alone). Horizontal edges have step = the row stride and lines one
  // sample apart (across = 1); vertical edges step 1, across = the stride.
  static void filterLumaEdge(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                             int indexA);
  // The forms filterLumaEdge chooses between: eight lines per vector, and all sixteen at once
  // where the processor has AVX2 (haveAvx2). Elsewhere both are the line by line form.
  static void filterLumaEdgeSse2(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                 int indexA);
  static void filterLumaEdgeAvx2(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                                 int indexA);
  static bool haveAvx2();

  // The 8 lines of a chroma edge; line k takes bS[k / 2].
  static void filterChromaEdge(uint8_t* q0, int step, int across, const int8_t* bS, int alpha, int beta,
                               int indexA);
  // The same edge of Cb and Cr at once (both planes share stride and strengths); the thresholds
  // are per plane, [0] Cb and [1] Cr. An alpha or beta of 0 leaves that plane alone.
  static void filterChromaEdges(uint8_t* cb, uint8_t* cr, int step, int across, const int8_t* bS,
                                const int alpha[2], const int beta[2], const int indexA[2]);
  // Its forms: a vector per plane, and both planes in one AVX2 vector.
  static void filterChromaEdgesSse2(uint8_t* cb, uint8_t* cr, int step, int across, const int8_t* bS,
                                    const int alpha[2], const int beta[2], const int indexA[2]);
  static void filterChromaEdgesAvx2(uint8_t* cb, uint8_t* cr, int step, int across, const int8_t* bS,
                                    const int alpha[2], const int beta[2], const int indexA[2]);

  // One line; bS 1..4, alpha and beta from the tables, indexA for tC0.
  __attribute__((always_inline)) static inline void filterLumaLine(uint8_t* q0, int step, int bS, int alpha, int beta, int indexA);
  __attribute__((always_inline)) static inline void filterChromaLine(uint8_t* q0, int step, int bS, int alpha, int beta, int indexA);

 private:
  static int absDiff(int a, int b) { return a > b ? a - b : b - a; }
};


inline void DeblockFilter::filterLumaLine(uint8_t* q, int step, int bS, int alpha, int beta, int indexA) {
  const int p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step];
  const int q0 = q[0], q1 = q[step], q2 = q[2 * step];
  if (absDiff(p0, q0) >= alpha || absDiff(p1, p0) >= beta || absDiff(q1, q0) >= beta) return;
  const int ap = absDiff(p2, p0), aq = absDiff(q2, q0);
  if (bS == 4) {
    const bool strong = absDiff(p0, q0) < ((alpha >> 2) + 2);
    if (ap < beta && strong) {
      const int p3 = q[-4 * step];
      q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
      q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq < beta && strong) {
      const int q3 = q[3 * step];
      q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
      q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
    return;
  }
  const int tc0 = tc0Table[bS - 1][indexA];
  const int tc = tc0 + (ap < beta) + (aq < beta);
  const int delta = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
  q[-step] = clip1(p0 + delta);
  q[0] = clip1(q0 - delta);
  if (ap < beta) q[-2 * step] = static_cast<uint8_t>(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 * 2)) >> 1));
  if (aq < beta) q[step] = static_cast<uint8_t>(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 * 2)) >> 1));
}

inline void DeblockFilter::filterChromaLine(uint8_t* q, int step, int bS, int alpha, int beta, int indexA) {
  const int p0 = q[-step], p1 = q[-2 * step];
  const int q0 = q[0], q1 = q[step];
  if (absDiff(p0, q0) >= alpha || absDiff(p1, p0) >= beta || absDiff(q1, q0) >= beta) return;
  if (bS == 4) {
    q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    return;
  }
  const int tc = tc0Table[bS - 1][indexA] + 1;
  const int delta = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
  q[-step] = clip1(p0 + delta);
  q[0] = clip1(q0 - delta);
}
