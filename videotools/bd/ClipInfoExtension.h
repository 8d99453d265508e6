#pragma once

#include "videotools/bd/BDExtData.h"

// The maker's clip-information payload "CLEX": the video stream's PID, size
// class, profile and level.
class ClipInfoExtension : public BDExtData {
 public:
  void logDetails(VDLogging* logging) override;
  void setData(int size, const unsigned char* bytes) override;
  void build() override;

  // 720 -> 4, 1280 -> 3, 1440 -> 2, any other width -> 1.
  void setHorizontalSize(int width);

  int nStreamPID = 0;
  int horizontalSize = 0;
  int profile_idc = 0;
  int constraint_flag[4] = {};
  int level_idc = 0;
};
