#pragma once

#include <cstdint>

#include "videotools/h264/CabacTables.h"

// The context byte after its MPS [0] or its LPS [1] (clause 9.3.3.2.1.1);
// valMPS flips on an LPS at pStateIdx 0.
struct CabacNextState {
  uint8_t state[2][128];
  constexpr CabacNextState() : state() {
    for (int s = 0; s < 128; s++) {
      int p = s >> 1, mps = s & 1;
      state[0][s] = uint8_t(CabacTables::transIdxMPS[p] << 1 | mps);
      state[1][s] = uint8_t(CabacTables::transIdxLPS[p] << 1 | (p == 0 ? 1 - mps : mps));
    }
  }
};

// rangeTabLPS by the two bits of codIRange and the whole context byte, with the LPS
// range already renormalised: bits 0-8 codIRangeLPS, 9-17 it shifted up to 256 or
// more, 18-20 that shift. The decoding engine's chain from one codIRange to the
// next is then one load, one subtraction and a selection.
struct CabacLpsRanges {
  uint32_t packed[4][128];
  constexpr CabacLpsRanges() : packed() {
    for (int q = 0; q < 4; q++)
      for (int s = 0; s < 128; s++) {
        const uint32_t lps = CabacTables::rangeTabLPS[s >> 1][q];
        uint32_t shift = 0;
        while ((lps << shift) < 256) shift++;
        packed[q][s] = lps | (lps << shift) << 9 | shift << 18;
      }
  }
};
