#pragma once

#include "videotools/containers/AtomQT.h"

class AtomSTSD : public AtomQT {
 public:
  explicit AtomSTSD(VDPacketQT* packet);
  const char* getDescription() override { return "Sample Description"; }
  // An IMA ADPCM entry stops before its "wave" extension, which is walked
  // as child atoms of this one.
  bool continuesWithChildren() override;
};
