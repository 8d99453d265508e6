#pragma once

#include "videotools/containers/AtomQT.h"

// A container: no items; its children follow its header.
class AtomWave : public AtomQT {
 public:
  explicit AtomWave(VDPacketQT* packet) : AtomQT(packet) {}
  const char* getDescription() override { return "Audio Compression Information"; }
  bool isContainer() override { return true; }
};
