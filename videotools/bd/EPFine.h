#pragma once

#include "videotools/bd/EPEntry.h"

// A fine entry of an EP map: the low bits of the time and of the packet number.
class EPFine : public EPEntry {
 public:
  uint32_t ReservedEPFine = 0;
  uint32_t EndPosition = 0;
};
