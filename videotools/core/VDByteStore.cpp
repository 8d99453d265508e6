// The pipe's ring: reads, writes and stepping back over bytes already read.
#include "videotools/core/VDByteStore.h"

#include <cstring>

#include "videotools/core/VDException.h"

VDByteStore::VDByteStore(int ringSize) : size(ringSize), data(new unsigned char[static_cast<size_t>(ringSize)]) {}

VDByteStore::~VDByteStore() { delete[] data; }

int VDByteStore::available() const {
  // Equal indices mean empty; when the data wraps, size 100, read 90 and write 10 give 20.
  if (readIndex <= writeIndex) return static_cast<int>(writeIndex - readIndex);
  return static_cast<int>(writeIndex + (static_cast<uint32_t>(size) - readIndex));
}

void VDByteStore::read(int n, unsigned char* dst) {
  if (n < 0 || n > available()) throw VDException("VDByteStore::too many bytes");
  // The first copy runs to the ring's end and the second copy starts at index 0; the second is
  // empty when nothing wraps.
  const int first = n < size - static_cast<int>(readIndex) ? n : size - static_cast<int>(readIndex);
  std::memcpy(dst, data + readIndex, static_cast<size_t>(first));
  std::memcpy(dst + first, data, static_cast<size_t>(n - first));
  // The modulo takes the index back to 0 when a read ends exactly at the ring's end.
  readIndex = static_cast<uint32_t>((readIndex + static_cast<uint32_t>(n)) % static_cast<uint32_t>(size));
  readTotal += static_cast<unsigned long long>(n);
}

void VDByteStore::write(int n, const unsigned char* src) {
  if (n < 0 || n > room()) throw VDException("VDByteStore::too many bytes");
  const int first = n < size - static_cast<int>(writeIndex) ? n : size - static_cast<int>(writeIndex);
  std::memcpy(data + writeIndex, src, static_cast<size_t>(first));
  std::memcpy(data, src + first, static_cast<size_t>(n - first));
  writeIndex = static_cast<uint32_t>((writeIndex + static_cast<uint32_t>(n)) % static_cast<uint32_t>(size));
  writeTotal += static_cast<unsigned long long>(n);
}

void VDByteStore::backup(int n) {
  if (n <= 0) return;
  // This is the stretch from the write index up to the read index, which holds bytes already read:
  // size 100, write 30 and read 20 give 20 + 70 = 90.
  unsigned long long behind = readIndex >= writeIndex ? readIndex - writeIndex
                                                      : readIndex + (static_cast<uint32_t>(size) - writeIndex);
  // Early on, part of that area was never written.
  if (behind > readTotal) behind = readTotal;
  if (static_cast<unsigned long long>(n) > behind) throw VDException("VDByteStore::no room to backup");
  // Stepped-over bytes count as unread again, so a later backup can reach only what is still
  // behind.
  readTotal -= static_cast<unsigned long long>(n);
  // The index is computed signed so that stepping back past index 0 wraps to the ring's end.
  long long index = static_cast<long long>(readIndex) - n;
  if (index < 0) index += size;
  readIndex = static_cast<uint32_t>(index);
}
