#pragma once

#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParameters.h"

// Base of the analysers that examine a whole file and log a report.
class VDAnalyser : public VDLogging {
 public:
  explicit VDAnalyser(VDLogger* logger) : VDLogging(logger) {}
  ~VDAnalyser() override = default;

  virtual void analyse() = 0;

  VDParameters parameters;
};
