/*
 * Describes an atom that holds one 4-character "Format" string item, read from its QuickTime
 * packet.
 */
#pragma once

#include "videotools/containers/AtomQT.h"
#include "videotools/containers/QTDataString.h"

class AtomAudioFormat : public AtomQT {
 public:
  explicit AtomAudioFormat(VDPacketQT* packet) : AtomQT(packet) {
    items.add(new QTDataString("Format", 4));
  }
  const char* getDescription() override { return "Audio Compression Format Information"; }
};
