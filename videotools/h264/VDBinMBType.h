#pragma once

#include "videotools/h264/VDBinarization.h"

// One record of a bin-string table: length, packed bins (bin i at bit i), the bins one per byte.
struct VDBinString {
  uint8_t length;
  uint8_t packed;
  uint8_t bins[7];
};

// mb_type by table (Tables 9-36 and 9-37): the value is the matching record's position.
class VDBinMBType : public VDBinarization {
 public:
  VDBinMBType(int sliceType, int maxBinIdxCtx, int ctxIdxOffset)
      : VDBinarization(maxBinIdxCtx, ctxIdxOffset), sliceType(sliceType) {}
  bool checkMatch() override;

  int sliceType;

 protected:
  bool matchIn(const VDBinString* table, int count);
};
