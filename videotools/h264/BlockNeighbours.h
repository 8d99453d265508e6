#pragma once
// The blocks left of and above a block of a macroblock, for the entropy
// decoders' contexts: each answers the neighbour's index and whether it lies
// in the neighbouring macroblock (outside) rather than the current one.
#include <cstdint>

namespace blockneighbours {

// 4x4 luma blocks, numbered in the standard's zig-zag of 8x8 quarters.
inline int lumaLeft(int blk, bool* outside) {
  static const int8_t d[16] = {5, -1, 5, -1, -3, -1, -3, -1, 5, -1, 5, -1, -3, -1, -3, -1};
  *outside = blk == 0 || blk == 2 || blk == 8 || blk == 10;
  return blk + d[blk];
}

inline int lumaAbove(int blk, bool* outside) {
  static const int8_t d[16] = {10, 10, -2, -2, 10, 10, -2, -2, -6, -6, -2, -2, -6, -6, -2, -2};
  *outside = blk == 0 || blk == 1 || blk == 4 || blk == 5;
  return blk + d[blk];
}

// A block of a 2x2 grid (the 4x4 chroma blocks of 4:2:0, the 8x8 luma
// blocks): dir 0 looks left, 1 above.
inline int quarterNeighbour(int blk, int dir, bool* outside) {
  if (dir == 0) {
    *outside = blk == 0 || blk == 2;
    return *outside ? blk + 1 : blk - 1;
  }
  *outside = blk < 2;
  return *outside ? blk + 2 : blk - 2;
}

}  // namespace blockneighbours
