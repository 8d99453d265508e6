#pragma once

#include "videotools/containers/AtomQT.h"

// The WAVEFORMATEX of an IMA ADPCM sound description, little-endian.
class AtomMsImaAdpcm : public AtomQT {
 public:
  explicit AtomMsImaAdpcm(VDPacketQT* packet);
  const char* getDescription() override { return "Microsoft IMA ADPCM Format Information"; }
};
