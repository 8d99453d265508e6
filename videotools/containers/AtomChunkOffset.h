/*
 * Describes an atom that holds one 4-byte "Offset" integer, a single entry of a chunk offset
 * table.
 */
#pragma once

#include "videotools/containers/AtomQT.h"
#include "videotools/containers/QTDataInt.h"

class AtomChunkOffset : public AtomQT {
 public:
  explicit AtomChunkOffset(VDPacketQT* packet) : AtomQT(packet) {
    items.add(new QTDataInt("Offset", 4));
  }
  const char* getDescription() override { return "Chunk Offset Table Entry"; }
};
