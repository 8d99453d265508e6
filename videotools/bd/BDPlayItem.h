#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/BDStreamEntry.h"

class VDLogging;
class VDParser;
class VDWriter;

// One play item of a play list: a clip, its in and out times (45 kHz) and its
// stream table.
class BDPlayItem {
 public:
  BDPlayItem() = default;
  virtual ~BDPlayItem() = default;
  BDPlayItem(const BDPlayItem&) = default;
  BDPlayItem& operator=(const BDPlayItem&) = default;
  BDPlayItem(BDPlayItem&&) noexcept = default;
  BDPlayItem& operator=(BDPlayItem&&) noexcept = default;

  char clipInformationFileName[6] = {};
  char clipCodecIdentifier[5] = {};
  uint32_t ConnectionCondition = 0;
  uint32_t RefToSTCID = 0;
  uint32_t InTime = 0;
  uint32_t OutTime = 0;
  uint32_t uoMaskWord1 = 0;
  uint32_t uoMaskWord2 = 0;
  uint8_t randomAccessFlag = 0;
  uint32_t StillMode = 0;
  uint32_t StillTime = 0;
  std::vector<BDStreamEntry> videoEntries;
  std::vector<BDStreamEntry> audioEntries;
  std::vector<BDStreamEntry> obEntries;
  std::vector<BDStreamEntry> mbEntries;
};

void writeSTNTable(VDWriter& writer, BDPlayItem& item);
// Appends the table's entries to the item's four lists.
void readSTNTable(const VDLogging& logging, VDParser& parser, BDPlayItem& item);
