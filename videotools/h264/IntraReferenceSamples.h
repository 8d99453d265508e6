#pragma once

#include <cstdint>

// Reference samples of one NxN luma intra block (N = 4 or 8), or of an
// Intra 16x16 / chroma prediction (no top-right samples there).
// kUnavailable marks a sample that may not be used.
struct IntraReferenceSamples {
  static constexpr int32_t kUnavailable = -9999;

  int32_t numTopMinus1;   // 2N - 1 for NxN blocks
  int32_t numLeftMinus1;  // N - 1
  int32_t top[16];        // p[x, -1]
  int32_t corner;         // p[-1, -1]
  int32_t left[16];       // p[-1, y]

  int32_t t(int x) const { return x < 0 ? corner : top[x]; }
  int32_t l(int y) const { return y < 0 ? corner : left[y]; }
};
