/*
 * Sample-to-chunk atom; its constructor lays out the items.
 */
#pragma once

#include "videotools/containers/AtomQT.h"

class AtomSTSC : public AtomQT {
 public:
  explicit AtomSTSC(VDPacketQT* packet);
  const char* getDescription() override { return "Sample To Chunk"; }
};
