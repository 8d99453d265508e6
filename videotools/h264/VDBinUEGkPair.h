#pragma once

#include "videotools/h264/VDBinarizationPair.h"

// UEGk binarization: truncated unary prefix up to uCoff, Exp-Golomb suffix, optional sign.
class VDBinUEGkPair : public VDBinarizationPair {
 public:
  VDBinUEGkPair(int k, int signedValFlag, int uCoff, int prefixMaxBinIdxCtx, int ctxIdxOffset);
  bool useSuffix() override;
  int getValue() override;
  void reset() override;

  int signedValFlag;
  int uCoff;
  int k;
};
