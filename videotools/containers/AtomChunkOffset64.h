/*
 * One entry of the 64-bit chunk-offset table that AtomSTCO builds for wide tables: a single 8-byte
 * Offset item.
 */
#pragma once

#include "videotools/containers/AtomQT.h"
#include "videotools/containers/QTDataInt.h"

class AtomChunkOffset64 : public AtomQT {
 public:
  explicit AtomChunkOffset64(VDPacketQT* packet) : AtomQT(packet) {
    items.add(new QTDataInt("Offset", 8));
  }
  const char* getDescription() override { return "Chunk Offset(64) Table Entry"; }
};
