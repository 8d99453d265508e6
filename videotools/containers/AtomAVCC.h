#pragma once

#include "videotools/containers/AtomQT.h"

// The AVC decoder configuration record; one SPS and one PPS are read.
class AtomAVCC : public AtomQT {
 public:
  explicit AtomAVCC(VDPacketQT* packet);
  const char* getDescription() override { return "avcC Box"; }
};
