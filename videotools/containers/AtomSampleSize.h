/*
 * One entry of a sample-size table: a single 4-byte item named Size.
 */
#pragma once

#include "videotools/containers/AtomQT.h"
#include "videotools/containers/QTDataInt.h"

class AtomSampleSize : public AtomQT {
 public:
  explicit AtomSampleSize(VDPacketQT* packet) : AtomQT(packet) {
    items.add(new QTDataInt("Size", 4));
  }
  const char* getDescription() override { return "Sample Size Table Entry"; }
};
