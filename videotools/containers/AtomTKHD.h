#pragma once

#include "videotools/containers/AtomQT.h"

class AtomTKHD : public AtomQT {
 public:
  explicit AtomTKHD(VDPacketQT* packet);
  const char* getDescription() override { return "Track Header"; }
  void assign(int length, unsigned char* data) override;
};
