#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/BDMark.h"
#include "videotools/bd/BDPlayItem.h"
#include "videotools/bd/BDSubPath.h"

// Model of a ".mpls" play list file.
class BDPlayList : public BDBaseFile {
 public:
  explicit BDPlayList(int number);
  explicit BDPlayList(const char* path);
  ~BDPlayList() override = default;
  BDPlayList(const BDPlayList&) = default;
  BDPlayList& operator=(const BDPlayList&) = default;
  BDPlayList(BDPlayList&&) noexcept = default;
  BDPlayList& operator=(BDPlayList&&) noexcept = default;

  int number = -1;
  char fileName[12] = {};
  uint32_t uoMaskWord1 = 0;
  uint32_t uoMaskWord2 = 0;
  uint8_t randomAccessFlag = 0;
  std::vector<BDPlayItem> playItems;
  std::vector<BDSubPath> subPaths;
  std::vector<BDMark> marks;
};

// The number at the start of a path's last file name, before its last '.';
// -1 when there is none.
int getFileNumber(const char* path);
// "%0.5i" of the number with the ending; numbers too long for the 12-byte
// name field are refused ("File number too large").
void formatFileName(char (&name)[12], int number, const char* ending);
