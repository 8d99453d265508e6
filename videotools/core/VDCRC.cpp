// The CRC-32 check and set over a section whose last four bytes hold the CRC.
#include "videotools/core/VDCRC.h"

#include "videotools/core/VDCRCFast.h"

// Swapping adjacent bits, then pairs, then nibbles, and finally the byte order reverses all 32
// bits, so 0x00000001 becomes 0x80000000.
uint32_t reverseBits32(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  return __builtin_bswap32(v);
}

void VDCRC::setUInt32(unsigned char* bytes, uint32_t value) {
  bytes[0] = static_cast<unsigned char>(value >> 24);
  bytes[1] = static_cast<unsigned char>(value >> 16);
  bytes[2] = static_cast<unsigned char>(value >> 8);
  bytes[3] = static_cast<unsigned char>(value);
}

uint32_t VDCRC::getUInt32(const unsigned char* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
         uint32_t(bytes[3]);
}

// The register is kept bit-reversed, with its most significant byte first, in crc.
void VDCRC::store(uint32_t reg) { setUInt32(crc, reverseBits32(reg)); }

bool VDCRC::check(unsigned len, const unsigned char* bytes) {
  data = bytes;
  length = len;
  compute();
  // The check runs over the whole section, stored CRC included, and it passes when the result is
  // zero.
  return getUInt32(crc) == 0;
}

void VDCRC::set(unsigned len, unsigned char* bytes) {
  // A section shorter than the four CRC bytes is left untouched.
  if (len < 4) return;
  data = bytes;
  // The CRC is computed over everything but the last four bytes, which then receive the value,
  // bit-reversed when doReverse() asks for it.
  length = len - 4;
  compute();
  uint32_t value = getUInt32(crc);
  if (doReverse()) value = reverseBits32(value);
  setUInt32(bytes + len - 4, value);
}
