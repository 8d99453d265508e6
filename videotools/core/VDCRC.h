#pragma once

#include <cstdint>

// CRC-32 of MPEG-2 systems (polynomial 0x04C11DB7, register starts at
// 0xFFFFFFFF, no reflection, no final exclusive-or) over a byte range.
class VDCRC {
 public:
  VDCRC() = default;
  virtual bool doReverse() { return true; }
  virtual ~VDCRC() = default;
  // Computes over data and length into crc.
  virtual void compute() = 0;

  // True when the CRC over all length bytes (a section with its CRC_32) is 0.
  bool check(unsigned length, const unsigned char* data);
  // Stores the CRC of the first length - 4 bytes in the last four, most
  // significant byte first. length below 4 stores nothing.
  void set(unsigned length, unsigned char* data);

  static void setUInt32(unsigned char* bytes, uint32_t value);
  static uint32_t getUInt32(const unsigned char* bytes);

  // The register with its 32 bits reversed, most significant byte first.
  unsigned char crc[4] = {0, 0, 0, 0};
  const unsigned char* data = nullptr;
  uint32_t length = 0;

 protected:
  // Stores a finished register into crc.
  void store(uint32_t reg);
};

// The four bytes of value in reverse order.
inline uint32_t swap32(uint32_t value) { return __builtin_bswap32(value); }

uint32_t reverseBits32(uint32_t value);
