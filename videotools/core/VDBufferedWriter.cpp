// The self-growing bit writer: enlarges its buffer in whole steps ahead of every write.
#include "videotools/core/VDBufferedWriter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "videotools/core/VDException.h"

VDBufferedWriter::VDBufferedWriter(unsigned step)
    : VDWriter(nullptr), capacity(step == 0 ? 1 : step), growStep(capacity) {
  buffer = static_cast<unsigned char*>(std::calloc(capacity, 1));
  if (buffer == nullptr) throw std::bad_alloc();
  // This grows until the capacity reaches at least the reserve: a step of 4 goes 4, 8, 12.
  ensure(0);  // a CRC appended before any write must fit too
}

VDBufferedWriter::~VDBufferedWriter() { std::free(buffer); }

void VDBufferedWriter::grow() {
  // The sum is taken in 64 bits, so it cannot wrap before the limit check.
  uint64_t bigger = uint64_t(capacity) + growStep;
  if (bigger > 0x7FFFFFFFu) throw VDException("VDBufferedWriter buffer too large");
  auto* fresh = static_cast<unsigned char*>(std::calloc(bigger, 1));
  if (fresh == nullptr) throw std::bad_alloc();
  // The new block is zero-filled by calloc, and only the old capacity is copied into it.
  std::memcpy(fresh, buffer, capacity);
  std::free(buffer);
  buffer = fresh;
  capacity = static_cast<uint32_t>(bigger);
}

void VDBufferedWriter::ensure(int64_t used) {
  while (used > int64_t(capacity) - kReserve) grow();
}

void VDBufferedWriter::writeBit(bool bit) {
  // Growth happens before the inherited write, so the reserve is already free when the bit lands.
  ensure(getSize());
  VDWriter::writeBit(bit);
}

void VDBufferedWriter::writeByte(unsigned char value) {
  ensure(getSize());
  VDWriter::writeByte(value);
}

void VDBufferedWriter::writeBytes(int n, const unsigned char* source) {
  if (bitPos & 7) throw VDException("VDWriter::writeBytes - The Buffer is not Byte Aligned");
  if (n <= 0) return;
  // The bytes will end at the byte index bitPos / 8 plus n.
  ensure((int64_t(bitPos) >> 3) + n);
  VDWriter::writeBytes(n, source);
}
