#pragma once

#include <cstdint>

// A play list mark (times in 45 kHz units).
struct BDMark {
  uint32_t markType = 0;
  uint32_t RefToPlayItemID = 0;
  uint32_t TimeStamp = 0;
  uint32_t EntryESPID = 0;
  uint32_t Duration = 0;
};
