/*
 * Reads up to 4 big-endian bytes and sign-extends them. For size 2, bytes FF FE give raw 0xFFFE;
 * bit 15 is set, so the upper bits fill with ones and the value is -2. The unsigned conversions
 * return the bit pattern of that sign-extended value.
 */
#pragma once

#include "videotools/containers/QTDataItem.h"

// Two's-complement big-endian integer of up to 4 bytes.
class QTDataSignedInt : public QTDataItem {
 public:
  QTDataSignedInt(const char* name, int n) : QTDataItem(name, n) {}
  void assign(unsigned char* data) override {
    uint32_t raw = 0;
    for (int i = 0; i < size; i++) raw = (raw << 8) | data[i];
    int bits = 8 * size;
    if (bits < 32 && (raw & (1u << (bits - 1)))) raw |= ~((1u << bits) - 1);
    value = static_cast<int32_t>(raw);
  }
  const char* getString() override { return format("%i", value); }
  operator unsigned int() override { return static_cast<unsigned int>(value); }
  operator int() override { return value; }
  operator unsigned long long() override { return static_cast<unsigned long long>(static_cast<long long>(value)); }

 private:
  int32_t value = 0;
};
