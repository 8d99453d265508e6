#pragma once

#include "videotools/containers/AtomQT.h"

// Chunk offsets: 32-bit for "stco", 64-bit for "co64".
class AtomSTCO : public AtomQT {
 public:
  AtomSTCO(VDPacketQT* packet, bool wide);
  const char* getDescription() override { return "Chunk Offset"; }
};
