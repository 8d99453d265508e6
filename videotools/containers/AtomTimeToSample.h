/*
 * One time-to-sample table entry, read as two 4-byte items: SampleCount then SampleDuration.
 */
#pragma once

#include "videotools/containers/AtomQT.h"
#include "videotools/containers/QTDataInt.h"

class AtomTimeToSample : public AtomQT {
 public:
  explicit AtomTimeToSample(VDPacketQT* packet) : AtomQT(packet) {
    items.add(new QTDataInt("SampleCount", 4)).add(new QTDataInt("SampleDuration", 4));
  }
  const char* getDescription() override { return "Time To Sample Table Entry"; }
};
