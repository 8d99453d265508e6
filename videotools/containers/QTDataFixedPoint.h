/*
 * Reads unsigned fixed point by splitting the field into equal big-endian halves, integer then
 * fraction, and divides the fraction by 2 to the power of its bit width.
 */
#pragma once

#include "videotools/containers/QTDataInt.h"

// Unsigned fixed point: N/2 bytes of integer part, N/2 bytes of fraction.
class QTDataFixedPoint : public QTDataItem {
 public:
  QTDataFixedPoint(const char* name, int n) : QTDataItem(name, n) {}
  void assign(unsigned char* data) override {
    int half = size / 2;
    double integer = static_cast<double>(qtReadBigEndian(data, half));
    double fraction = static_cast<double>(qtReadBigEndian(data + half, half));
    // For example, with 4 bytes 00 01 80 00, the value is 1 + 32768 / 65536 = 1.5.
    value = integer + fraction / static_cast<double>(1ULL << (8 * half));
  }
  const char* getString() override { return format("%.2lf", value); }
  operator double() override { return value; }

 private:
  double value = 0;
};
