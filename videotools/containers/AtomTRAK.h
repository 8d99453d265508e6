#pragma once

#include "videotools/containers/AtomQT.h"

// A container: no items; its children follow its header.
class AtomTRAK : public AtomQT {
 public:
  explicit AtomTRAK(VDPacketQT* packet) : AtomQT(packet) {}
  const char* getDescription() override { return "Track"; }
  bool isContainer() override { return true; }
};
