#pragma once

#include "videotools/h264/VDBinarization.h"

// Unary (cMax -1) or truncated unary binarization, optionally with the
// signed mapping of mb_qp_delta (0, 1, -1, 2, -2, ...).
class VDBinU : public VDBinarization {
 public:
  VDBinU(int maxBinIdxCtx, int ctxIdxOffset, int cMax, bool signedMapping)
      : VDBinarization(maxBinIdxCtx, ctxIdxOffset), cMax(cMax), signedMapping(signedMapping) {}
  bool checkMatch() override;

  int cMax;
  bool signedMapping;
};
