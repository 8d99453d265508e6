#pragma once

#include "videotools/h264/VDBinMBType.h"

// The standard's mb_type and sub_mb_type bin strings; a record's position is its value.
struct VDBinTables {
  static constexpr int kMbTypeI = 26, kMbTypeP = 6, kMbTypeB = 24, kMbTypeSI = 2;
  static constexpr int kSubMbTypeP = 4, kSubMbTypeB = 13;
  static const VDBinString mbTypeI[kMbTypeI];
  static const VDBinString mbTypeP[kMbTypeP];
  static const VDBinString mbTypeB[kMbTypeB];
  static const VDBinString mbTypeSI[kMbTypeSI];
  static const VDBinString subMbTypeP[kSubMbTypeP];
  static const VDBinString subMbTypeB[kSubMbTypeB];
};
