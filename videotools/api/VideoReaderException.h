#pragma once

#include "videotools/core/VDException.h"

// The reader facade's error; every handler of VDException catches it too.
class VideoReaderException : public VDException {
 public:
  explicit VideoReaderException(const char* message) : VDException(message) {}
};
