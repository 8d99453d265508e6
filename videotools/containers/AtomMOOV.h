#pragma once

#include "videotools/containers/AtomQT.h"

// A container: no items; its children follow its header.
class AtomMOOV : public AtomQT {
 public:
  explicit AtomMOOV(VDPacketQT* packet) : AtomQT(packet) {}
  const char* getDescription() override { return "Movie"; }
  bool isContainer() override { return true; }
};
