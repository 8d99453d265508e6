#pragma once

#include "videotools/containers/AtomQT.h"

class AtomMDHD : public AtomQT {
 public:
  explicit AtomMDHD(VDPacketQT* packet);
  const char* getDescription() override { return "Media Header"; }
  void assign(int length, unsigned char* data) override;
};
