#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/BDSequence.h"
#include "videotools/bd/BDStreamEntry.h"
#include "videotools/bd/EPMapEntry.h"

// Model of a ".clpi" clip information file.
class BDClipInfo : public BDBaseFile {
 public:
  explicit BDClipInfo(int number);
  explicit BDClipInfo(const char* path);
  ~BDClipInfo() override = default;
  BDClipInfo(const BDClipInfo&) = default;
  BDClipInfo& operator=(const BDClipInfo&) = default;
  BDClipInfo(BDClipInfo&&) noexcept = default;
  BDClipInfo& operator=(BDClipInfo&&) noexcept = default;

  // Appends an empty EP map.
  EPMapEntry& addEPMap();

  int number = -1;
  char fileName[12] = {};
  uint32_t ClipStreamType = 1;
  uint32_t ApplicationType = 1;
  bool CC5 = false;
  uint32_t recordingRate = 0;
  uint32_t NumSrcPackets = 0;
  uint32_t atcDeltaCount = 0;
  char followingClipName[6] = {};
  char followingCodecIdentifier[5] = {};
  uint8_t ValidityFlags = 0x80;
  char FormatIdentifier[5] = {'H', 'D', 'M', 'V', '\0'};
  unsigned char NetworkInfo[10] = {};
  unsigned char StreamFormatName[17] = {};
  uint32_t SPNATCStart = 0;
  std::vector<BDSequence> sequences;
  uint32_t spnProgramSequenceStart = 0;
  uint32_t programMapPID = 0x100;
  std::vector<BDStreamEntry> programStreams;
  std::vector<EPMapEntry> epMaps;
};
