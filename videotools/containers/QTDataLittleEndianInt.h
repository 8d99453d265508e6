/*
 * Reads an unsigned integer least significant byte first, so the bytes 01 02 give 0x0201.
 */
#pragma once

#include "videotools/containers/QTDataInt.h"

class QTDataLittleEndianInt : public QTDataInt {
 public:
  QTDataLittleEndianInt(const char* name, int n) : QTDataInt(name, n) {}
  void assign(unsigned char* data) override {
    value = 0;
    for (int i = size - 1; i >= 0; i--) value = (value << 8) | data[i];
  }
};
