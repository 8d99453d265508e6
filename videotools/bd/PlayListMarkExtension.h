#pragma once

#include "videotools/bd/BDExtData.h"

// One 66-byte mark record inside the play-list payload "PLEX".
class PlayListMarkExtension : public BDExtData {
 public:
  static constexpr int kRecordSize = 66;

  void logDetails(VDLogging* logging) override;
  void setData(int size, const unsigned char* bytes) override;
  void build() override;

  // Pull-down is flagged for progressive pictures not at exactly 24 per second.
  void setPulldown(double frameRate, int width, bool interlaced);

  unsigned char pulldown = 0;
  unsigned char markWriteProtect = 0;
  unsigned char markData[16] = {};
  uint32_t markWord = 0xFFFFFFFF;
};
