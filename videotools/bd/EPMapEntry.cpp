// EP map building: fine entries for every entry point, coarse entries where the high bits change.
#include "videotools/bd/EPMapEntry.h"

#include <cstddef>

void addEntryPoints(EPMapEntry& map, const std::vector<EPRecord>& records) {
  uint32_t previousTime = 0;
  uint32_t previousPacket = 0;
  uint32_t previousCoarse = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const uint64_t t = records[i].timeStamp;
    const uint32_t s = records[i].sourcePacket;
    EPFine fine;
    // The fine time keeps bits 9 to 19 of the 90 kHz time, and the fine packet keeps the low 17
    // bits of the packet number.
    fine.pts = static_cast<uint32_t>((t >> 9) & 0x7FF);
    fine.spnep = s & 0x1FFFF;
    map.fineEntries.push_back(fine);
    const uint32_t coarsePts = static_cast<uint32_t>((t >> 19) & 0x3FFF);
    const uint32_t timeHigh = static_cast<uint32_t>(t >> 20);
    const uint32_t packetHigh = s >> 17;
    // A coarse entry starts at the first record and wherever bits 19 and up of the time or bits 17
    // and up of the packet change. It holds the full packet number and the index of the fine entry
    // just pushed.
    if (i == 0 || timeHigh != previousTime || packetHigh != previousPacket || coarsePts != previousCoarse) {
      EPCourse coarse;
      coarse.pts = coarsePts;
      coarse.spnep = s;
      coarse.RefToEPFineID = static_cast<uint32_t>(map.fineEntries.size() - 1);
      map.coarseEntries.push_back(coarse);
    }
    previousTime = timeHigh;
    previousPacket = packetHigh;
    previousCoarse = coarsePts;
  }
}
