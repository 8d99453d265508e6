#pragma once

#include <vector>

#include "videotools/bd/BDExtData.h"
#include "videotools/bd/PlayListMarkExtension.h"

// The maker's play-list payload "PLEX" with its mark records.
class PlayListExtension : public BDExtData {
 public:
  void logDetails(VDLogging* logging) override;
  void setData(int size, const unsigned char* bytes) override;
  void build() override;

  void addMark(int size, const unsigned char* bytes);
  // Appends a copy made from the mark's serialized bytes.
  void addMark(PlayListMarkExtension& mark);

  std::vector<PlayListMarkExtension> marks;
};
