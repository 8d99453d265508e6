#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "videotools/bd/BDBaseFile.h"

// Model of a BDAV tree's "info.bdav".
class BDAVIndex : public BDBaseFile {
 public:
  BDAVIndex();

  // At most 255 characters are kept.
  void setName(const char* text);

  uint32_t uiCode = 16;
  uint8_t uiFlag1 = 0;
  uint8_t uiFlag2 = 1;
  unsigned char uiBytes[4] = {};
  char name[256] = {};
  // As read from the file's table; the table written is made from the play lists.
  std::vector<std::string> playListNames;
};
