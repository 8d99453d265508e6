#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/EPCourse.h"
#include "videotools/bd/EPFine.h"

// The EP map of one stream of a clip.
struct EPMapEntry {
  uint32_t streamPID = 0;
  uint32_t epStreamType = 0;
  std::vector<EPCourse> coarseEntries;
  std::vector<EPFine> fineEntries;
};
