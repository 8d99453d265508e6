#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/BDSequence.h"
#include "videotools/bd/BDStreamEntry.h"
#include "videotools/bd/EPMapEntry.h"

// Model of a BDAV ".clpi" clip information file.
class BDAVClipInfo : public BDBaseFile {
 public:
  explicit BDAVClipInfo(int number);
  explicit BDAVClipInfo(const char* path);
  ~BDAVClipInfo() override = default;
  BDAVClipInfo(const BDAVClipInfo&) = default;
  BDAVClipInfo& operator=(const BDAVClipInfo&) = default;
  BDAVClipInfo(BDAVClipInfo&&) noexcept = default;
  BDAVClipInfo& operator=(BDAVClipInfo&&) noexcept = default;

  // Appends an empty EP map.
  EPMapEntry& addEPMap();

  int number = -1;
  char fileName[12] = {};
  uint32_t ClipStreamType = 1;
  uint32_t ApplicationType = 1;
  uint8_t ClipBits = 0;
  uint8_t ClipFlag1 = 0;
  uint8_t ClipFlag2 = 0;
  uint32_t ClipWord = 0;
  uint32_t recordingRate = 0;
  uint32_t NumSrcPackets = 0;
  uint8_t ValidityFlags = 0x80;
  char FormatIdentifier[5] = {'T', 'S', 'H', 'V', '\0'};
  unsigned char NetworkInfo[10] = {};
  unsigned char StreamFormatName[17] = {};
  uint32_t SPNATCStart = 0;
  std::vector<BDSequence> sequences;
  uint32_t spnProgramSequenceStart = 0;
  uint32_t programMapPID = 0x100;
  std::vector<BDStreamEntry> programStreams;
  std::vector<EPMapEntry> epMaps;
};
