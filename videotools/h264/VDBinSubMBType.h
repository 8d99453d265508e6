/*
 * sub_mb_type binarization: the same bin-string matching as mb_type, with only the P or B
 * sub-macroblock table differing.
 */
#pragma once

#include "videotools/h264/VDBinMBType.h"

// sub_mb_type by table (Table 9-38).
class VDBinSubMBType : public VDBinMBType {
 public:
  VDBinSubMBType(int sliceType, int maxBinIdxCtx, int ctxIdxOffset)
      : VDBinMBType(sliceType, maxBinIdxCtx, ctxIdxOffset) {}
  bool checkMatch() override;
};
