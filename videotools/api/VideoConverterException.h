#pragma once

#include "videotools/core/VDException.h"

// The conversion job's error; every handler of VDException catches it too.
class VideoConverterException : public VDException {
 public:
  explicit VideoConverterException(const char* message) : VDException(message) {}
};
