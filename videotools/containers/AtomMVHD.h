#pragma once

#include "videotools/containers/AtomQT.h"

// Version 1 movie headers carry 64-bit times and duration.
class AtomMVHD : public AtomQT {
 public:
  explicit AtomMVHD(VDPacketQT* packet);
  const char* getDescription() override { return "Movie Header"; }
  void assign(int length, unsigned char* data) override;
};
