/*
 * Media header atom: the versioned header's times, then the language and quality items added by
 * addBody.
 */
#pragma once

#include "videotools/containers/AtomVersionedHeader.h"

class AtomMDHD : public AtomVersionedHeader {
 public:
  explicit AtomMDHD(VDPacketQT* packet) : AtomVersionedHeader(packet) {}
  const char* getDescription() override { return "Media Header"; }

 private:
  void addBody(int wide) override;
};
