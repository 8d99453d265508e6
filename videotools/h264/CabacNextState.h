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
