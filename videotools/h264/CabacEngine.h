#pragma once

#include <cstdint>
#include <cstring>

#include "videotools/core/VDException.h"
#include "videotools/h264/CabacNextState.h"
#include "videotools/h264/CabacTables.h"

// The arithmetic decoding engine (clauses 9.3.1.2 and 9.3.3.2). It keeps the
// standard's 9-bit codIRange and codIOffset and its place in the slice data,
// bounded by its end: a read past it throws, never touches memory
// outside the buffer. A context is one byte: pStateIdx << 1 | valMPS.
//
// codIOffset lives in bits 62..54 of a 64-bit value with the next bits of the
// slice data below it, so renormalisation is one shift of the value and the
// comparisons and subtractions work on the value scaled by 2^54 (the bits
// below codIOffset never change their outcome; the top bit is the room a
// bypass bin's doubled codIOffset needs). The value is topped up a byte
// at a time when the bits behind codIOffset run out, about once every six bytes.
// Hot loops copy the engine into a local so that its fields stay in registers
// across the context writes.
struct CabacEngine {
  static constexpr CabacDecisionTables kTables{};
  static constexpr int kShift = 54;  // codIOffset's place in value

  uint32_t codIRange = 510;
  uint64_t value = 0;  // codIOffset, then `bits` bits of the slice data, then zeros
  int bits = 0;        // below zero for a moment when a shift took more than was loaded
  const uint8_t* data = nullptr;
  int64_t endByte = 0;
  int64_t nextByte = 0;  // the first byte not yet in value

  void init(const uint8_t* bytes, int32_t length, int64_t startBit) {
    data = bytes;
    endByte = length;
    if (startBit < 0 || startBit > int64_t(length) * 8) throw VDException("CABAC read past end of slice");
    nextByte = startBit >> 3;
    value = 0;
    bits = -9;
    refill();
    // Drops the bits before the start; one would land in the spare top bit.
    value = (value << (startBit & 7)) & ~(uint64_t(1) << 63);
    bits -= int(startBit & 7);
    if (bits < 0) throw VDException("CABAC read past end of slice");
    codIRange = 510;
  }

  uint32_t codIOffset() const { return uint32_t(value >> kShift); }

  // The position of the next unread bit in the slice data.
  int64_t bitPos() const { return nextByte * 8 - bits; }

  // Whole bytes into the free low end of the value, up to the end of the data.
  void refill() {
    while (bits <= kShift - 8 && nextByte < endByte) {
      value |= uint64_t(data[nextByte]) << (kShift - 8 - bits);
      nextByte++;
      bits += 8;
    }
  }

  // After a shift of n bits: the bits it took must exist. The top-up works on
  // copies, so the engine's address never escapes and a local copy stays in registers.
  void consumed(int n) {
    bits -= n;
    if (__builtin_expect(bits < 0, 0)) {
      const Window w = topUp(Window{value, nextByte, bits}, data, endByte);
      value = w.value;
      nextByte = w.nextByte;
      bits = w.bits;
    }
  }
  struct Window {
    uint64_t value;
    int64_t nextByte;
    int bits;
  };
  __attribute__((noinline)) static Window topUp(Window w, const uint8_t* bytes, int64_t end) {
    if (end - w.nextByte >= 8) {  // as many whole bytes as fit, from one load
      uint64_t word;
      std::memcpy(&word, bytes + w.nextByte, 8);
      word = __builtin_bswap64(word);
      const int take = (kShift - w.bits) >> 3;  // 6 to 7, as bits is -7 to -1
      w.value |= (word >> (64 - 8 * take)) << (kShift - w.bits - 8 * take);
      w.nextByte += take;
      w.bits += 8 * take;
      return w;
    }
    while (w.bits <= kShift - 8 && w.nextByte < end) {
      w.value |= uint64_t(bytes[w.nextByte]) << (kShift - 8 - w.bits);
      w.nextByte++;
      w.bits += 8;
    }
    if (w.bits < 0) throw VDException("CABAC read past end of slice");
    return w;
  }

  // One decision on codIRange and value; returns the bin and sets n to the bits
  // the value was shifted by. Branch-free on the bin's value and on whether
  // renormalisation is due: both are close to random, and a mispredicted branch
  // costs more than the few instructions that replace it. An MPS leaves
  // codIRange at 128 or more (each quarter's largest rangeTabLPS entry leaves
  // that much of its lowest codIRange), so it shifts by at most one; an LPS's
  // shift comes with its range.
  __attribute__((always_inline)) static int decide(uint32_t& range, uint64_t& value, uint8_t& state, int& n) {
    const uint32_t s = state;
    const uint32_t isLps = decideLoaded(range, value, kTables.ranges.lps[s], kTables.ranges.renormalised[s], n);
    state = kTables.next[2 * s + isLps];
    return int((s ^ isLps) & 1);
  }
  // decide's arithmetic for a context whose two words are already loaded; returns 1 for an LPS.
  __attribute__((always_inline)) static uint32_t decideLoaded(uint32_t& range, uint64_t& value, uint64_t lpsWord,
                                                              uint64_t renormalisedWord, int& n) {
    const int lane = CabacLpsRanges::lane(range);
    const uint32_t lps = uint32_t(renormalisedWord >> lane);
    // codIRange less codIRangeLPS in the low bits, the other lanes' leftovers
    // above them: the shift to the value's scale drops those, the mask too, so
    // neither waits on clearing them.
    const uint32_t difference = range - uint32_t(lpsWord >> lane);
    const uint64_t scaled = uint64_t(difference) << kShift;
    const uint32_t mpsRange = difference & 511;
    const uint32_t mpsShift = mpsRange < 256 ? 1u : 0u;
    uint32_t isLps = 0;
    uint32_t shift = mpsShift;
    uint32_t next = mpsRange << mpsShift;
    uint64_t left = value;
#if defined(__x86_64__)
    // One comparison picks every result with conditional moves: compilers
    // turn the plain form into branches on a bin that is close to random.
    asm("cmp %[scaled], %[left]\n\t"
        "cmovae %[lpsLeft], %[left]\n\t"
        "cmovae %[lpsRange], %[next]\n\t"
        "cmovae %[lpsShift], %[shift]\n\t"
        "setae %b[isLps]"
        : [left] "+r"(left), [next] "+r"(next), [shift] "+r"(shift), [isLps] "+q"(isLps)
        : [scaled] "r"(scaled), [lpsLeft] "r"(value - scaled), [lpsRange] "r"(lps & 511),
          [lpsShift] "r"((lps >> 9) & 7)
        : "cc");
#else
    if (value >= scaled) {
      isLps = 1;
      left = value - scaled;
      next = lps & 511;
      shift = (lps >> 9) & 7;
    }
#endif
    n = int(shift);
    range = next;
    value = left << shift;
    return isLps;
  }

  int decodeDecision(uint8_t& state) {
    int n;
    const int bin = decide(codIRange, value, state, n);
    consumed(n);
    return bin;
  }

  // A bypass bin from a value already shifted by its bit. Branch-free too: sign
  // and escape bins are random by design.
  static int bypassBin(uint64_t& value, uint32_t codIRange) {
    const uint64_t scaled = uint64_t(codIRange) << kShift;
    uint32_t bin = 0;
#if defined(__x86_64__)
    asm("cmp %[scaled], %[value]\n\t"
        "cmovae %[less], %[value]\n\t"
        "setae %b[bin]"
        : [value] "+r"(value), [bin] "+q"(bin)
        : [scaled] "r"(scaled), [less] "r"(value - scaled)
        : "cc");
#else
    bin = value >= scaled ? 1u : 0u;
    value -= scaled & (uint64_t(0) - bin);
#endif
    return int(bin);
  }

  // A hot loop's copy of the fields each bin changes, kept in registers; the
  // rest is read from the engine only when the value runs out of bits. Hand the
  // state back with store() before the engine is used again.
  struct Local {
    CabacEngine& engine;
    uint64_t value;
    uint32_t codIRange;
    int bits;
    explicit Local(CabacEngine& e) : engine(e), value(e.value), codIRange(e.codIRange), bits(e.bits) {}
    void store() {
      engine.value = value;
      engine.codIRange = codIRange;
      engine.bits = bits;
    }
    void consumed(int n) {
      bits -= n;
      if (__builtin_expect(bits < 0, 0)) {
        const Window w = topUp(Window{value, engine.nextByte, bits}, engine.data, engine.endByte);
        value = w.value;
        engine.nextByte = w.nextByte;
        bits = w.bits;
      }
    }
    int decodeDecision(uint8_t& state) {
      int n;
      const int bin = decide(codIRange, value, state, n);
      consumed(n);
      return bin;
    }
    int decodeBypass() {
      value <<= 1;
      consumed(1);
      return bypassBin(value, codIRange);
    }
    // A context read by bins in a row, held in registers with its words. Each
    // bin chains on the state the last one left: both possible next states and
    // their words are loaded while a bin is decided, and the bin picks one, so
    // no bin waits on a load. Hand it back with put().
    struct Held {
      uint32_t s;
      uint64_t lpsWord, renormalisedWord;
      explicit Held(uint8_t state)
          : s(state), lpsWord(kTables.ranges.lps[state]), renormalisedWord(kTables.ranges.renormalised[state]) {}
      void put(uint8_t& state) const { state = uint8_t(s); }
    };
    int decodeHeld(Held& h) {
      const uint32_t sMps = kTables.next[2 * h.s], sLps = kTables.next[2 * h.s + 1];
      const uint64_t lpsMps = kTables.ranges.lps[sMps], lpsLps = kTables.ranges.lps[sLps];
      const uint64_t renMps = kTables.ranges.renormalised[sMps], renLps = kTables.ranges.renormalised[sLps];
      int n;
      const uint32_t isLps = decideLoaded(codIRange, value, h.lpsWord, h.renormalisedWord, n);
      consumed(n);
      const uint32_t bin = (h.s ^ isLps) & 1;
      const uint64_t pick = uint64_t(0) - isLps;
      h.s = sMps ^ ((sMps ^ sLps) & uint32_t(pick));
      h.lpsWord = lpsMps ^ ((lpsMps ^ lpsLps) & pick);
      h.renormalisedWord = renMps ^ ((renMps ^ renLps) & pick);
      return int(bin);
    }
    // Bins of one context while they are 1, at most limit of them; returns how many were 1.
    int decodeOnes(uint8_t& state, int limit) {
      Held h(state);
      int ones = 0;
      while (ones < limit && decodeHeld(h)) ones++;
      h.put(state);
      return ones;
    }
  };

  int decodeBypass() {
    value <<= 1;
    consumed(1);
    return bypassBin(value, codIRange);
  }

  int decodeTerminate() {
    codIRange -= 2;
    if (value >= uint64_t(codIRange) << kShift) return 1;
    if (codIRange < 256) {
      const int n = __builtin_clz(codIRange) - 23;
      codIRange <<= n;
      value <<= n;
      consumed(n);
    }
    return 0;
  }
};
