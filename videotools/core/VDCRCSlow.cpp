// The bit-by-bit CRC-32 over 32 one-bit shift-register cells.
#include "videotools/core/VDCRCSlow.h"

void VDCRCSlow::compute() {
  bool cell[32];
  for (bool& c : cell) c = true;
  for (uint32_t i = 0; i < length; ++i) {
    for (int b = 7; b >= 0; --b) {
      // The feedback bit is the data bit, taken most significant first, exclusive-or the top cell,
      // which is the same test the table version makes on the top bit.
      bool in = ((data[i] >> b) & 1) != cell[31];
      for (int k = 31; k > 0; --k) cell[k] = cell[k - 1];
      // After the shift, a set feedback bit flips each cell whose polynomial bit is set, which
      // equals an exclusive-or of the register with 0x04C11DB7.
      cell[0] = false;
      if (in) {
        for (int k = 0; k < 32; ++k)
          if ((0x04C11DB7u >> k) & 1) cell[k] = !cell[k];
      }
    }
  }
  // Cell k becomes bit k, so reg holds the same value the table-driven compute reaches before
  // store.
  uint32_t reg = 0;
  for (int k = 0; k < 32; ++k)
    if (cell[k]) reg |= 1u << k;
  store(reg);
}
