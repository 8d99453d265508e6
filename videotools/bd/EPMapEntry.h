#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/EPCourse.h"
#include "videotools/bd/EPFine.h"
#include "videotools/bd/EPRecord.h"

// The EP map of one stream of a clip.
struct EPMapEntry {
  uint32_t streamPID = 0;
  uint32_t epStreamType = 0;
  std::vector<EPCourse> coarseEntries;
  std::vector<EPFine> fineEntries;
};

// Appends a fine entry per record, and a coarse entry wherever the high bits
// of the time or of the packet number change.
void addEntryPoints(EPMapEntry& map, const std::vector<EPRecord>& records);
