// The bit writer: bits, bytes and values at the current or a given position, byte alignment, the CRC.
#include "videotools/core/VDWriter.h"

#include <cstring>

#include "videotools/core/VDCRCFast.h"
#include "videotools/core/VDException.h"

void VDWriter::writeBytes(int n, const unsigned char* source) {
  if (bitPos & 7) throw VDException("VDWriter::writeBytes - The Buffer is not Byte Aligned");
  // A count of zero or less copies nothing and leaves the position as it was.
  if (n <= 0) return;
  std::memcpy(buffer + (bitPos >> 3), source, static_cast<size_t>(n));
  bitPos += 8 * n;
}

void VDWriter::writeBit(bool bit) {
  // Bits fill each byte from the top: at bitPos 10 the bit lands in byte 1 under mask 0x20.
  unsigned char mask = static_cast<unsigned char>(0x80u >> (bitPos & 7));
  unsigned char& byte = buffer[bitPos >> 3];
  // The other bits of the byte are kept, so one byte can be filled across several calls.
  byte = bit ? (byte | mask) : (byte & static_cast<unsigned char>(~mask));
  ++bitPos;
}

void VDWriter::writeByte(unsigned char value) {
  // An aligned byte is stored whole; otherwise its eight bits go through writeBit, most
  // significant first.
  if ((bitPos & 7) == 0) {
    buffer[bitPos >> 3] = value;
    bitPos += 8;
    return;
  }
  for (int b = 7; b >= 0; --b) writeBit((value >> b) & 1);
}

void VDWriter::writeBits(int n, unsigned value) {
  if (n <= 0) return;
  if (n == 8 && (bitPos & 7) == 0) {
    writeByte(static_cast<unsigned char>(value));
    return;
  }
  // Bits above 31 are written as zero instead of shifting past the width of unsigned; n 3 with
  // value 5 writes 1, 0, 1.
  for (int b = n - 1; b >= 0; --b) writeBit(b < 32 && ((value >> b) & 1));
}

int VDWriter::alignToByte(bool bit) {
  int written = 0;
  // An already aligned position writes nothing and returns 0.
  while (bitPos & 7) {
    writeBit(bit);
    ++written;
  }
  return written;
}

unsigned VDWriter::getSize() const {
  // bitPos 13 covers one full byte and part of another, so the size is 2.
  return static_cast<unsigned>(bitPos >> 3) + ((bitPos & 7) ? 1u : 0u);
}

void VDWriter::writeBitsAt(int position, int n, unsigned value) {
  // The position is restored, so a back-patch never moves the end of what has been written.
  int32_t saved = bitPos;
  bitPos = position;
  writeBits(n, value);
  bitPos = saved;
}

void VDWriter::length(int position, int n, int adjust) {
  if ((position + n) & 7) throw "VDWriter::length bad byte alignment at start";
  if (bitPos & 7) throw "VDWriter::length bad byte alignment at end";
  // A 16-bit field at bit 16, with the writer at bit 80 and adjust 0, stores (80 - 32) / 8 = 6.
  writeBitsAt(position, n, static_cast<unsigned>((bitPos - (position + n) + adjust) / 8));
}

void VDWriter::writeCRC(int startByte) {
  int end = bitPos >> 3;
  VDCRCFast crc;
  // The byte count given covers the four bytes past the current one too, and the position then
  // moves past those 32 bits.
  crc.set(static_cast<unsigned>(end - startByte + 4), buffer + startByte);
  bitPos += 32;
}
