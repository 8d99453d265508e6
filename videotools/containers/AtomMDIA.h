#pragma once

#include "videotools/containers/AtomQT.h"

// A container: no items; its children follow its header.
class AtomMDIA : public AtomQT {
 public:
  explicit AtomMDIA(VDPacketQT* packet) : AtomQT(packet) {}
  const char* getDescription() override { return "Media"; }
  bool isContainer() override { return true; }
};
