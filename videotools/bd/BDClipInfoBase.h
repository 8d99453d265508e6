#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/BDSequence.h"
#include "videotools/bd/BDStreamEntry.h"
#include "videotools/bd/EPMapEntry.h"

// The fields a ".clpi" clip information file holds in BDMV and BDAV trees
// alike; each tree's record adds its own.
class BDClipInfoBase : public BDBaseFile {
 public:
  ~BDClipInfoBase() override = default;

  // Appends an empty EP map.
  EPMapEntry& addEPMap();

  int number = -1;
  char fileName[12] = {};
  uint32_t ClipStreamType = 1;
  uint32_t ApplicationType = 1;
  uint32_t recordingRate = 0;
  uint32_t NumSrcPackets = 0;
  uint8_t ValidityFlags = 0x80;
  char FormatIdentifier[5] = {};
  unsigned char NetworkInfo[10] = {};
  unsigned char StreamFormatName[17] = {};
  uint32_t SPNATCStart = 0;
  std::vector<BDSequence> sequences;
  uint32_t spnProgramSequenceStart = 0;
  uint32_t programMapPID = 0x100;
  std::vector<BDStreamEntry> programStreams;
  std::vector<EPMapEntry> epMaps;

 protected:
  // The file name is the number's; format is the default FormatIdentifier.
  // Without a type indicator and version both are left empty.
  BDClipInfoBase(int number, const char* format);
  BDClipInfoBase(int number, const char* format, const char* typeIndicator, const char* version);
  BDClipInfoBase(const BDClipInfoBase&) = default;
  BDClipInfoBase& operator=(const BDClipInfoBase&) = default;
};
