#pragma once

#include <cstdint>

#include "videotools/core/VDException.h"
#include "videotools/h264/CabacTables.h"

// The arithmetic decoding engine (clauses 9.3.1.2 and 9.3.3.2). It keeps the
// standard's 9-bit codIRange and codIOffset and its own bit position, bounded
// by the end of the slice data: a read past it throws, never touches memory
// outside the buffer. A context is one byte: pStateIdx << 1 | valMPS.
struct CabacEngine {
  uint32_t codIRange = 510;
  uint32_t codIOffset = 0;
  const uint8_t* data = nullptr;
  int64_t bitPos = 0;
  int64_t endBit = 0;

  void init(const uint8_t* bytes, int32_t length, int64_t startBit) {
    data = bytes;
    endBit = int64_t(length) * 8;
    bitPos = startBit;
    codIRange = 510;
    codIOffset = readBits(9);
  }

  // n from 1 to 24.
  uint32_t readBits(int n) {
    if (bitPos + n > endBit) throw VDException("CABAC read past end of slice");
    int64_t byte = bitPos >> 3;
    int64_t endByte = (endBit + 7) >> 3;
    uint32_t w = 0;
    for (int i = 0; i < 4; i++) w = (w << 8) | (byte + i < endByte ? data[byte + i] : 0u);
    uint32_t v = (w << (bitPos & 7)) >> (32 - n);
    bitPos += n;
    return v;
  }

  int decodeDecision(uint8_t& state) {
    int p = state >> 1;
    int mps = state & 1;
    uint32_t lps = CabacTables::rangeTabLPS[p][(codIRange >> 6) & 3];
    codIRange -= lps;
    int bin;
    if (codIOffset >= codIRange) {
      bin = 1 - mps;
      codIOffset -= codIRange;
      codIRange = lps;
      if (p == 0) mps = 1 - mps;
      state = uint8_t((CabacTables::transIdxLPS[p] << 1) | mps);
    } else {
      bin = mps;
      state = uint8_t((CabacTables::transIdxMPS[p] << 1) | mps);
    }
    if (codIRange < 256) {
      int n = __builtin_clz(codIRange) - 23;
      codIRange <<= n;
      codIOffset = (codIOffset << n) | readBits(n);
    }
    return bin;
  }

  int decodeBypass() {
    codIOffset = (codIOffset << 1) | readBits(1);
    if (codIOffset >= codIRange) {
      codIOffset -= codIRange;
      return 1;
    }
    return 0;
  }

  int decodeTerminate() {
    codIRange -= 2;
    if (codIOffset >= codIRange) return 1;
    if (codIRange < 256) {
      int n = __builtin_clz(codIRange) - 23;
      codIRange <<= n;
      codIOffset = (codIOffset << n) | readBits(n);
    }
    return 0;
  }
};
