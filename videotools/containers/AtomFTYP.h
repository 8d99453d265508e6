/*
 * Declares the ftyp atom, whose constructor sizes the brand list from the packet.
 */
#pragma once

#include "videotools/containers/AtomQT.h"

class AtomFTYP : public AtomQT {
 public:
  explicit AtomFTYP(VDPacketQT* packet);
  const char* getDescription() override { return "Type Description"; }
};
