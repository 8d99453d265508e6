#pragma once

#include "videotools/containers/QTDataItem.h"

// Big-endian unsigned number of n bytes (n up to 8).
inline unsigned long long qtReadBigEndian(const unsigned char* data, int n) {
  unsigned long long value = 0;
  for (int i = 0; i < n; i++) value = (value << 8) | data[i];
  return value;
}

// Unsigned big-endian integer of N bytes.
class QTDataInt : public QTDataItem {
 public:
  QTDataInt(const char* name, int n) : QTDataItem(name, n) {}
  void assign(unsigned char* data) override { value = qtReadBigEndian(data, size); }
  const char* getString() override { return format("%i", static_cast<int>(static_cast<uint32_t>(value))); }
  operator unsigned int() override { return static_cast<unsigned int>(value); }
  operator unsigned long long() override { return value; }

 protected:
  unsigned long long value = 0;
};
