#pragma once

#include "videotools/containers/AtomQT.h"

class AtomHDLR : public AtomQT {
 public:
  explicit AtomHDLR(VDPacketQT* packet);
  const char* getDescription() override { return "Handler"; }
  // A media handler: QuickTime's "mhlr", or the zero pre-defined field that
  // ISO files carry in its place. Data handlers ("dhlr") are not.
  bool isMediaHandler();
};
