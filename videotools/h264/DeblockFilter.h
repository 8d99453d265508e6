#pragma once

#include <cstdint>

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

  // One line; bS 1..4, alpha and beta from the tables, indexA for tC0.
  static void filterLumaLine(uint8_t* q0, int step, int bS, int alpha, int beta, int indexA);
  static void filterChromaLine(uint8_t* q0, int step, int bS, int alpha, int beta, int indexA);
};
