/*
 * Track header atom; addBody lays out its items once the version decides the width of its times.
 */
#pragma once

#include "videotools/containers/AtomVersionedHeader.h"

class AtomTKHD : public AtomVersionedHeader {
 public:
  explicit AtomTKHD(VDPacketQT* packet) : AtomVersionedHeader(packet) {}
  const char* getDescription() override { return "Track Header"; }

 private:
  void addBody(int wide) override;
};
