#pragma once

#include "videotools/containers/QTDataInt.h"

// An integer whose top bits are reserved: only the low 8N - ignored bits count.
class QTDataMaskedInt : public QTDataInt {
 public:
  QTDataMaskedInt(const char* name, int n, int ignoredBits) : QTDataInt(name, n), ignored(ignoredBits) {}
  void assign(unsigned char* data) override {
    QTDataInt::assign(data);
    int kept = 8 * size - ignored;
    if (kept <= 0)
      value = 0;
    else if (kept < 64)
      value &= (1ULL << kept) - 1;
  }

 private:
  int ignored;
};
