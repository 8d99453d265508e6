#pragma once

#include "videotools/containers/AtomVersionedHeader.h"

// Version 1 movie headers carry 64-bit times and duration.
class AtomMVHD : public AtomVersionedHeader {
 public:
  explicit AtomMVHD(VDPacketQT* packet) : AtomVersionedHeader(packet) {}
  const char* getDescription() override { return "Movie Header"; }

 private:
  void addBody(int wide) override;
};
