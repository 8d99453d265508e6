#pragma once

#include <cstdint>

// One STC sequence of a clip (times in 45 kHz units).
struct BDSequence {
  uint32_t PCRPID = 0;
  uint32_t spnstcStart = 0;
  uint32_t presentationStartTime = 0;
  uint32_t presentationEndTime = 0;
};
