/*
 * Time-to-sample atom; its constructor lays out the items.
 */
#pragma once

#include "videotools/containers/AtomQT.h"

class AtomSTTS : public AtomQT {
 public:
  explicit AtomSTTS(VDPacketQT* packet);
  const char* getDescription() override { return "Time to Sample"; }
};
