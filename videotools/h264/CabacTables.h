#pragma once

// The standard's constant CABAC tables (clause 9.3), in the program's own form.
struct CabacTables {
  static const signed char initMN[1024][8];
  static const unsigned char rangeTabLPS[64][4];
  static const unsigned char transIdxLPS[64];
  static const unsigned char transIdxMPS[64];
  static const int ctxBlockCatOffset[4][16];
  static const unsigned char sigLast8x8[64][3];
};
