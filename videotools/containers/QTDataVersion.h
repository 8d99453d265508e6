/*
 * Reads two decimal digits per byte, one per nibble. Bytes 12 34 05 give major 1234 and minor 5,
 * shown as 1234/5; the fourth byte is ignored.
 */
#pragma once

#include "videotools/containers/QTDataItem.h"

// Binary-coded decimal version: four digits of major, two of minor.
class QTDataVersion : public QTDataItem {
 public:
  explicit QTDataVersion(const char* name) : QTDataItem(name, 4) {}
  void assign(unsigned char* data) override {
    major = 1000 * (data[0] >> 4) + 100 * (data[0] & 15) + 10 * (data[1] >> 4) + (data[1] & 15);
    minor = 10 * (data[2] >> 4) + (data[2] & 15);
  }
  const char* getString() override { return format("%i/%i", major, minor); }

 private:
  int major = 0;
  int minor = 0;
};
