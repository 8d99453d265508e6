#pragma once

#include "videotools/bd/EPEntry.h"

// A coarse entry of an EP map: the high bits of the time and the fine entry it leads to.
class EPCourse : public EPEntry {
 public:
  uint32_t RefToEPFineID = 0;
};
