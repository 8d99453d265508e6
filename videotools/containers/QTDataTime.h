#pragma once

#include "videotools/containers/QTDataInt.h"

// Seconds since midnight, January 1, 1904, printed as local time.
class QTDataTime : public QTDataInt {
 public:
  explicit QTDataTime(const char* name, int n = 4) : QTDataInt(name, n) {}
  const char* getString() override;
};
