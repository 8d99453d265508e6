#pragma once

#include <cstdint>

#include "videotools/core/VDException.h"
#include "videotools/h264/CabacNextState.h"
#include "videotools/h264/CabacTables.h"

// The arithmetic decoding engine (clauses 9.3.1.2 and 9.3.3.2). It keeps the
// standard's 9-bit codIRange and codIOffset and its place in the slice data,
// bounded by its end: a read past it throws, never touches memory
// outside the buffer. A context is one byte: pStateIdx << 1 | valMPS.
//
// The next bits wait in a 64-bit window, so a renormalisation or a bypass
// bin takes them with a shift; the window is topped up a byte at a time
// about once every seven bytes. Hot loops copy the engine into a local
// so that its fields stay in registers across the context writes.
struct CabacEngine {
  static constexpr CabacNextState kNextState{};

  uint32_t codIRange = 510;
  uint32_t codIOffset = 0;
  const uint8_t* data = nullptr;
  int64_t endByte = 0;
  int64_t nextByte = 0;  // the first byte not yet in the window
  uint64_t window = 0;   // the next windowBits bits, first in the top bit
  int windowBits = 0;

  void init(const uint8_t* bytes, int32_t length, int64_t startBit) {
    data = bytes;
    endByte = length;
    if (startBit < 0 || startBit > int64_t(length) * 8) throw VDException("CABAC read past end of slice");
    nextByte = startBit >> 3;
    window = 0;
    windowBits = 0;
    refill();
    window <<= startBit & 7;
    windowBits -= int(startBit & 7);
    codIRange = 510;
    codIOffset = readBits(9);
  }

  // The position of the next unread bit in the slice data.
  int64_t bitPos() const { return nextByte * 8 - windowBits; }

  // n from 0 to 24; throws rather than read past the slice data.
  uint32_t readBits(int n) {
    if (windowBits < n) {
      refill();
      if (windowBits < n) throw VDException("CABAC read past end of slice");
    }
    uint32_t v = uint32_t((window >> 1) >> (63 - n));
    window <<= n;
    windowBits -= n;
    return v;
  }

  // Whole bytes into the free low end of the window, up to the end of the data.
  void refill() {
    while (windowBits <= 56 && nextByte < endByte) {
      window |= uint64_t(data[nextByte]) << (56 - windowBits);
      nextByte++;
      windowBits += 8;
    }
  }

  // Branch-free on the bin's value and on whether renormalisation is due:
  // both are close to random, and a mispredicted branch costs more than the
  // few instructions that replace it.
  int decodeDecision(uint8_t& state) {
    uint32_t s = state;
    uint32_t lps = CabacTables::rangeTabLPS[s >> 1][(codIRange >> 6) & 3];
    uint32_t mpsRange = codIRange - lps;
    uint32_t isLps = codIOffset >= mpsRange ? 1u : 0u;
    uint32_t lpsMask = 0u - isLps;
    codIOffset -= mpsRange & lpsMask;
    codIRange = mpsRange ^ ((mpsRange ^ lps) & lpsMask);
    state = kNextState.state[isLps][s];
    int n = __builtin_clz(codIRange) - 23;  // 0 when codIRange >= 256
    codIRange <<= n;
    codIOffset = (codIOffset << n) | readBits(n);
    return int((s ^ isLps) & 1);
  }

  // Branch-free too: sign and escape bins are random by design.
  int decodeBypass() {
    codIOffset = (codIOffset << 1) | readBits(1);
    uint32_t bin = codIOffset >= codIRange ? 1u : 0u;
    codIOffset -= codIRange & (0u - bin);
    return int(bin);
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
