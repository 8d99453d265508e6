#pragma once

#include "videotools/core/VDSampleType.h"

// One sample of a frame, as its frame type lays it out.
class VDSample {
 public:
  virtual VDSampleType getType() const = 0;
  virtual ~VDSample() = default;
};
