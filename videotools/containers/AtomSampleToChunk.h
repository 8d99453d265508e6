/*
 * One sample-to-chunk table entry of three 4-byte items: its first chunk, samples per chunk and
 * sample description id.
 */
#pragma once

#include "videotools/containers/AtomQT.h"
#include "videotools/containers/QTDataInt.h"

class AtomSampleToChunk : public AtomQT {
 public:
  explicit AtomSampleToChunk(VDPacketQT* packet) : AtomQT(packet) {
    items.add(new QTDataInt("FirstChunk", 4)).add(new QTDataInt("SamplesPerChunk", 4)).add(new QTDataInt("SampleDescriptionId", 4));
  }
  const char* getDescription() override { return "Sample To Chunk Table Entry"; }
};
