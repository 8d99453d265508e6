#pragma once

#include <cstdint>

// An entry point: a presentation time and the source packet where it starts.
class EPEntry {
 public:
  virtual ~EPEntry() = default;

  uint32_t pts = 0;
  uint32_t spnep = 0;
};
