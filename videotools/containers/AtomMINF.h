#pragma once

#include "videotools/containers/AtomQT.h"

// A container: no items; its children follow its header.
class AtomMINF : public AtomQT {
 public:
  explicit AtomMINF(VDPacketQT* packet) : AtomQT(packet) {}
  const char* getDescription() override { return "Media Information"; }
  bool isContainer() override { return true; }
};
