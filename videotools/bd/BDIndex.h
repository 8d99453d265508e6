#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/BDBaseFile.h"

// Model of "index.bdmv": the movie objects that start the disc, show its top
// menu and begin each title. Only the low 16 bits of a number reach the file.
class BDIndex : public BDBaseFile {
 public:
  static constexpr uint32_t kNoObject = 0xFFFF;

  BDIndex() : BDBaseFile("INDX", "0100") {}

  uint32_t firstPlayback = kNoObject;
  uint32_t topMenu = kNoObject;
  std::vector<uint32_t> titles;
};
