#pragma once

#include "videotools/containers/AtomQT.h"

// A container: no items; its children follow its header.
class AtomSTBL : public AtomQT {
 public:
  explicit AtomSTBL(VDPacketQT* packet) : AtomQT(packet) {}
  const char* getDescription() override { return "Sample Table"; }
  bool isContainer() override { return true; }
};
