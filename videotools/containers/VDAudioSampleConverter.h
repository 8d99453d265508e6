#pragma once

#include "videotools/core/VDSampleConverter.h"

// Copies one 16-bit audio sample into another, swapping the bytes when the
// two byte orders differ. Stateless; one instance serves the process.
class VDAudioSampleConverter : public VDSampleConverter {
 public:
  ~VDAudioSampleConverter() override = default;
  VDSampleType convertFrom() override;
  VDSampleType convertTo() override;
  void convert(VDSample& from, VDSample& to) override;

  static VDAudioSampleConverter& shared();
};
