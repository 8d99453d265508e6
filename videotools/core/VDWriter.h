#pragma once

#include <cstdint>

// Bit writer, most significant bit first, into a buffer its caller sizes.
// Subclasses that override writeBytes, writeBit and writeByte control all
// writing.
class VDWriter {
 public:
  explicit VDWriter(unsigned char* buffer) : buffer(buffer) {}
  virtual ~VDWriter() = default;
  VDWriter(const VDWriter&) = delete;
  VDWriter& operator=(const VDWriter&) = delete;

  // Copies n bytes; the position must be byte-aligned, else VDException
  // "VDWriter::writeBytes - The Buffer is not Byte Aligned".
  virtual void writeBytes(int n, const unsigned char* source);
  virtual void writeBit(bool bit);
  virtual void writeByte(unsigned char value);

  // The low n bits of value, most significant first; n <= 0 writes nothing.
  void writeBits(int n, unsigned value);
  // Writes bit until the position is byte-aligned; returns the bits written.
  int alignToByte(bool bit);
  // Bytes used, a partly written byte included.
  unsigned getSize() const;
  // Writes the low n bits of value at an earlier bit position and comes back.
  void writeBitsAt(int position, int n, unsigned value);
  // Fills the n-bit length field at bit position with the bytes written after
  // it plus adjust / 8. Throws a plain text when the field does not end on a
  // byte boundary or the position is not byte-aligned.
  void length(int position, int n, int adjust);
  // Appends the CRC-32 of the bytes from startByte to the current byte.
  void writeCRC(int startByte);

  int32_t bitPos = 0;
  unsigned char* buffer;
};
