#pragma once

#include "videotools/core/VDClockTime.h"

// Receiver of whole timed frames, such as a movie writer's sound track.
class VDFrameSink {
 public:
  virtual ~VDFrameSink() = default;
  virtual void writeFrame(int byteCount, const unsigned char* bytes, const VDClockTime& time, int sampleCount,
                          int flags) = 0;
  virtual void close() = 0;
};
