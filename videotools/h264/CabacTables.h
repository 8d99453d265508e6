/*
 * Holds the constant CABAC tables: initMN, rangeTabLPS, ctxBlockCatOffset and sigLast8x8 declared
 * only, and the two pStateIdx transition rows given inline as constexpr, so the next-state table
 * can be built in a constant expression.
 */
#pragma once

// The standard's constant CABAC tables (clause 9.3), in the program's own form.
struct CabacTables {
  static const signed char initMN[1024][8];
  static const unsigned char rangeTabLPS[64][4];
  // pStateIdx after an LPS; state 63 stays at 63.
  static constexpr unsigned char transIdxLPS[64] = {
      0, 0, 1, 2, 2, 4, 4, 5, 6, 7, 8, 9, 9, 11, 11, 12,
      13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
      24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
      33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
  // pStateIdx after an MPS: one step up, stopping at 62, with 63 kept at 63.
  static constexpr unsigned char transIdxMPS[64] = {
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
      33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
      49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 62, 63};
  static const int ctxBlockCatOffset[4][16];
  static const unsigned char sigLast8x8[64][3];
};
