#pragma once

#include <cstdint>
#include <cstring>

#include "videotools/core/VDLogging.h"

class EntropyDecoder;
struct VLCIndex;

// One code of a variable-length-code table; a run of entries ends at the
// first one whose bits is 0.
struct VLCEntry {
  int32_t bits;   // code length
  int32_t code;   // the code's bits, first bit most significant
  int32_t value;
  int32_t value2;
};

// Entries of each CAVLC table (rows of the standard's table; coeff_token has
// an empty end entry).
constexpr int kCoeffTokenEntries = 63;
constexpr int kTotalZerosEntries = 16;
constexpr int kTotalZerosChromaDcEntries = 4;
constexpr int kRunBeforeEntries = 15;

// The process's CAVLC tables, built on first use and read-only afterwards.
// coeffTokenTable: 0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8, 8 <= nC, nC = -1
// (value TrailingOnes, value2 TotalCoeff). totalZerosTable(i): tzVlcIndex i
// = 1..15; totalZerosChromaDcTable(i): i = 1..3; runBeforeTable(z): zerosLeft
// z = 1..7 (7 and more share one table). value holds the decoded number.
const VLCEntry* coeffTokenTable(int column);
const VLCEntry* totalZerosTable(int tzVlcIndex);
const VLCEntry* totalZerosChromaDcTable(int tzVlcIndex);
const VLCEntry* runBeforeTable(int zerosLeft);

// Number whose binary digits are the text's characters ('1' is one, any other
// character zero), first character most significant.
int binaryStringToInt(const char* text);

// Bit reader, most significant bit first, over bytes already in memory.
//
// The fields are public: callers read the position and seek by setting
// bitPos, bytePos and bitInByte together. bitPos is the one every read starts
// from. Every read is bounded by length: a read that would pass the end
// throws VDException "Read past end of data" and consumes nothing; no byte
// outside data[0, length) is ever touched.
class VDParser : public VDLogging {
 public:
  VDParser(const unsigned char* data, unsigned length, VDLogger* logger);

  int32_t bitPos = 0;
  int32_t bytePos = 0;
  int32_t bitInByte = 0;
  const unsigned char* data;
  int32_t crcStart = 0;
  int32_t length;
  int32_t trailingZeros = -1;
  EntropyDecoder* entropyDecoder = nullptr;

  // Bits left before the end; 0 when the position is outside the buffer.
  int32_t bitsLeft() const {
    int64_t left = static_cast<int64_t>(length) * 8 - bitPos;
    return (bitPos < 0 || left < 0) ? 0 : static_cast<int32_t>(left);
  }

  // Next n bits (n <= 32) without consuming them; bits past the end read as 0.
  uint32_t peek(int n) const {
    if (n <= 0) return 0;
    return static_cast<uint32_t>(window() >> (64 - n));
  }

  // u(n): next n bits, n <= 32; n <= 0 gives 0 and reads nothing.
  uint32_t u(int n) {
    if (n <= 0) return 0;
    if (n > 32) throwBadCount();
    if (n > bitsLeft()) throwPastEnd();
    uint32_t v = static_cast<uint32_t>(window() >> (64 - n));
    advance(n);
    return v;
  }
  uint32_t readBits(int n) { return u(n); }

  uint32_t u1() {
    if (bitsLeft() < 1) throwPastEnd();
    uint32_t v = (data[bitPos >> 3] >> (7 - (bitPos & 7))) & 1u;
    advance(1);
    return v;
  }

  uint64_t u64(int n) {
    if (n <= 0) return 0;
    if (n > 64) throwBadCount();
    if (n > bitsLeft()) throwPastEnd();
    if (n <= 32) return u(n);
    uint64_t high = u(n - 32);
    return (high << 32) | u(32);
  }

  // Counts zero bits up to the next 1 bit and consumes that 1 bit too.
  // 32 zero bits throw "Exp-Golomb code too long".
  int leadingZeroBits() {
    uint32_t w = peek(32);
    if (w == 0) throwZeroRun();
    int z = __builtin_clz(w);
    advance(z + 1);  // the 1 bit lies inside the data: padding is all zeros
    return z;
  }

  // ue(v): Exp-Golomb codeNum.
  uint32_t ue() {
    uint32_t w = peek(32);
    if (w >= 0x10000u) {  // the whole code lies in the 32-bit window (z <= 15)
      int len = 2 * __builtin_clz(w) + 1;
      if (len > bitsLeft()) throwPastEnd();
      advance(len);
      return (w >> (32 - len)) - 1;
    }
    return ueLong();
  }

  // se(v): codeNum 1, 2, 3, 4 give +1, -1, +2, -2.
  int32_t se() {
    uint32_t k = ue() + 1u;  // codeNum <= 2^32 - 2, so no wrap
    int32_t half = static_cast<int32_t>(k >> 1);
    return (k & 1) ? -half : half;
  }

  // te(v): one inverted bit when range is 1, else ue(v).
  uint32_t te(int range) { return range == 1 ? 1u - u1() : ue(); }

  int32_t meIntra();
  int32_t meInter();

  void readBytes(int n, unsigned char* destination);
  uint8_t readByte();

  // Matches the next bits against a code table (at most count entries) and
  // returns the entry; the code's bits are consumed. No match within 17 bits
  // consumes 17 bits and throws "ce_v::No Matching code".
  const VLCEntry* ce_v(const VLCEntry* table, int count);

  // coeff_token by nC; stores TotalCoeff and TrailingOnes, returns the code.
  int32_t coeffToken(int nC, int* totalCoeff, int* trailingOnes);
  // total_zeros: the chroma DC table when maxNumCoeff is 4.
  int32_t totalZeros(int maxNumCoeff, int tzVlcIndex);
  int32_t runBefore(int zerosLeft);

  // more_rbsp_data(); consumes nothing.
  bool more_rbsp_data();

  // True when the CRC-32 over data[crcStart, bytePos) is 0.
  bool checkCRC();

  // The entropy decoder of the slice being read (the picture holds it).
  void setEntropyDecoder(EntropyDecoder* decoder) { entropyDecoder = decoder; }

 private:
  // 64 bits from bitPos on, first bit in the top bit; zeros past the end.
  uint64_t window() const {
    if (bitPos < 0) return 0;
    int32_t byte = bitPos >> 3;
    uint64_t w;
    if (byte + 8 <= length) {
      std::memcpy(&w, data + byte, 8);
      w = __builtin_bswap64(w);
    } else {
      w = tailWindow(byte);
    }
    return w << (bitPos & 7);
  }

  void advance(int n) {
    bitPos += n;
    bytePos = bitPos >> 3;
    bitInByte = bitPos & 7;
  }

  uint64_t tailWindow(int32_t byte) const;
  // ce_v through a table's prebuilt index: same entry, same errors.
  const VLCEntry* indexedLookup(const VLCEntry* table, const VLCIndex& index);
  [[noreturn]] void noMatch();
  uint32_t ueLong();
  [[noreturn]] void throwZeroRun() const;

  [[noreturn]] static void throwPastEnd();
  [[noreturn]] static void throwBadCount();
};
