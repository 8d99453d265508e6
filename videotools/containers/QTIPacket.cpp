// A packet for a movie writer: growing byte buffer, presentation order and key-frame flag.
#include "videotools/containers/QTIPacket.h"

#include <cstring>

#include "videotools/core/VDException.h"

// A null code leaves fourcc all zero.
QTIPacket::QTIPacket(int value, int packetType, const char* code) : type(packetType), userValue(value) {
  // The fifth byte stays the terminator.
  if (code != nullptr) std::memcpy(fourcc, code, strnlen(code, 4));
}

QTIPacket::~QTIPacket() { delete[] data; }

void QTIPacket::append(int length, const unsigned char* bytes) {
  // Zero or negative lengths add nothing.
  if (length <= 0) return;
  long long needed = static_cast<long long>(size) + length;
  // The cap keeps twice the needed size within int32: 2 × 0x3FFFFFFF is 0x7FFFFFFE.
  if (needed > 0x3FFFFFFF) throw VDException("Access unit too large");
  if (needed > capacity) {
    // Grows to twice the new total. With size 100 and capacity 120, appending 50 gives a capacity
    // of 300.
    int32_t grown = static_cast<int32_t>(data == nullptr ? 2LL * length : 2 * needed);
    auto* bigger = new unsigned char[grown];
    if (size > 0) memcpy(bigger, data, size);
    delete[] data;
    data = bigger;
    capacity = grown;
  }
  memcpy(data + size, bytes, length);
  size += length;
}

void QTIPacket::setOrder(int presentationIndex, int aux, bool key) {
  order = presentationIndex;
  auxValue = aux;
  keyFrame = key;
}
