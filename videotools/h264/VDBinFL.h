#pragma once

#include "videotools/h264/VDBinarization.h"

// Fixed-length binarization: bin 0 is the least significant bit.
class VDBinFL : public VDBinarization {
 public:
  VDBinFL(int cMax, int maxBinIdxCtx, int ctxIdxOffset);
  bool checkMatch() override;
  int getCurrentValue() const override { return int(uint32_t(bins)); }

  int fixedLength;
};
