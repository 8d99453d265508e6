#pragma once

#include <cstdint>

#include "videotools/core/VDSampleType.h"

// A frame format: a frame-kind code and the type of its samples
// ({2, 101, 0} for a decoded picture).
struct VDFrameType {
  int32_t kind = 0;
  VDSampleType sample;

  bool operator==(const VDFrameType&) const = default;
};

static_assert(sizeof(VDFrameType) == 12, "three 32-bit values");
