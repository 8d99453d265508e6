/*
 * Pixel aspect ratio box: two 4-byte items, the ParWidth and ParHeight terms.
 */
#pragma once

#include "videotools/containers/AtomQT.h"
#include "videotools/containers/QTDataInt.h"

class AtomPASP : public AtomQT {
 public:
  explicit AtomPASP(VDPacketQT* packet) : AtomQT(packet) {
    items.add(new QTDataInt("ParWidth", 4)).add(new QTDataInt("ParHeight", 4));
  }
  const char* getDescription() override { return "pasp Box"; }
};
