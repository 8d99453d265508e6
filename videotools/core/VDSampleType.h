#pragma once

#include <cstdint>

// A sample format: a format code and a detail value ({1, 0} audio sample,
// {101, 0} a decoded picture's sample).
struct VDSampleType {
  int32_t format = 0;
  int32_t detail = 0;

  bool operator==(const VDSampleType&) const = default;
};
