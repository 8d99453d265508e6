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

// rangeTabLPS by the whole context byte, the four quarters of codIRange side by
// side in 16-bit lanes of one word: the word is loaded while codIRange is still
// being worked out, and a shift picks the lane, so no load waits on codIRange.
// `lps` holds codIRangeLPS; `renormalised` holds it shifted up to 256 or more
// (bits 0-8) and that shift (bits 9-11).
struct CabacLpsRanges {
  uint64_t lps[128];
  uint64_t renormalised[128];
  constexpr CabacLpsRanges() : lps(), renormalised() {
    for (int s = 0; s < 128; s++)
      for (int q = 0; q < 4; q++) {
        const uint64_t range = CabacTables::rangeTabLPS[s >> 1][q];
        uint64_t shift = 0;
        while ((range << shift) < 256) shift++;
        lps[s] |= range << (16 * q);
        renormalised[s] |= ((range << shift) | shift << 9) << (16 * q);
      }
  }
  // The lane of codIRange's quarter ((codIRange >> 6) & 3), as a shift.
  static constexpr int lane(uint32_t codIRange) { return int(codIRange >> 2) & 48; }
};

// Both tables of a decision in one object, so a hot loop holds one base address.
// `next` interleaves CabacNextState's two rows: the context byte after an MPS at
// [2s], after an LPS at [2s + 1].
struct CabacDecisionTables {
  CabacLpsRanges ranges;
  uint8_t next[256];
  constexpr CabacDecisionTables() : ranges(), next() {
    const CabacNextState rows;
    for (int s = 0; s < 128; s++) {
      next[2 * s] = rows.state[0][s];
      next[2 * s + 1] = rows.state[1][s];
    }
  }
};
