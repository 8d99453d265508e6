#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/BDMark.h"
#include "videotools/bd/BDPlayItem.h"

// Model of a BDAV ".rpls" play list file. The user-interface fields are
// carried from file to file; of a play item the file holds its clip, codec,
// connection, STC and times only.
class BDAVPlayList : public BDBaseFile {
 public:
  explicit BDAVPlayList(int number);
  explicit BDAVPlayList(const char* path);
  ~BDAVPlayList() override = default;
  BDAVPlayList(const BDAVPlayList&) = default;
  BDAVPlayList& operator=(const BDAVPlayList&) = default;
  BDAVPlayList(BDAVPlayList&&) noexcept = default;
  BDAVPlayList& operator=(BDAVPlayList&&) noexcept = default;

  int number = -1;
  char fileName[12] = {};
  uint32_t uiCode = 16;
  uint8_t uiFlag1 = 0, uiFlag2 = 0, uiFlag3 = 0, uiFlag4 = 0, uiFlag5 = 0, uiFlag6 = 0;
  uint32_t uiNibble = 0;
  uint8_t uiFlag7 = 0;
  uint32_t uiWord1 = 0;
  uint32_t uiOctets[8] = {};
  uint32_t uiWord2 = 0;
  uint32_t uiWord3 = 0;
  uint32_t uiWord4 = 0xFFFF;
  char shortName[21] = {};
  char name[256] = {};
  char detail[1201] = {};
  std::vector<BDPlayItem> playItems;
  std::vector<BDMark> marks;
};
