/*
 * Reads an unsigned big-endian integer that prints itself as hexadecimal, such as 0x1f.
 */
#pragma once

#include "videotools/containers/QTDataInt.h"

class QTDataFlags : public QTDataInt {
 public:
  QTDataFlags(const char* name, int n) : QTDataInt(name, n) {}
  const char* getString() override { return format("0x%x", static_cast<unsigned int>(value)); }
};
