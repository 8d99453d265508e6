#pragma once

#include "videotools/containers/QTDataInt.h"

// A count of time units converted to seconds by a time-scale item of the
// same atom, read at the moment the duration is read.
class QTDataDuration : public QTDataInt {
 public:
  QTDataDuration(const char* name, QTDataItem* timeScaleItem, int n = 4)
      : QTDataInt(name, n), timeScale(timeScaleItem) {}
  void assign(unsigned char* data) override {
    QTDataInt::assign(data);
    double units = size <= 4 ? static_cast<double>(static_cast<uint32_t>(value)) : static_cast<double>(value);
    seconds = units / static_cast<double>(static_cast<unsigned int>(*timeScale));
  }
  const char* getString() override { return format("%lf", seconds); }
  operator double() override { return seconds; }

 private:
  QTDataItem* timeScale;
  double seconds = 0;
};
