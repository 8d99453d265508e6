#pragma once

#include "videotools/core/VDSample.h"

// Converts one sample into another sample type.
class VDSampleConverter {
 public:
  virtual ~VDSampleConverter() = default;
  virtual VDSampleType convertFrom() = 0;
  virtual VDSampleType convertTo() = 0;
  // Fills `to` from `from`.
  virtual void convert(VDSample& from, VDSample& to) = 0;
};
