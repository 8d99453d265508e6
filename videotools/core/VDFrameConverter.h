#pragma once

#include "videotools/core/VDFrame.h"

// Converts one frame into a frame of another type.
class VDFrameConverter {
 public:
  virtual ~VDFrameConverter() = default;
  virtual VDFrameType convertFrom() = 0;
  virtual VDFrameType convertTo() = 0;
  // Fills `to` from `from`.
  virtual void convert(VDFrame* from, VDFrame* to) = 0;
};
