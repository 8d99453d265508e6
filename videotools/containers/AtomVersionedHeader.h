#pragma once

#include "videotools/containers/AtomQT.h"

// A header atom whose times and duration follow its version: 32 bits in
// version 0, 64 in version 1. Its other items are known only once the
// version and flags have been read.
class AtomVersionedHeader : public AtomQT {
 public:
  explicit AtomVersionedHeader(VDPacketQT* packet);
  void assign(int length, unsigned char* data) override;

 protected:
  // Adds the items after the version and flags; wide is 4 or 8 bytes.
  virtual void addBody(int wide) = 0;
  // Creation and modification times, time scale and the duration in its
  // units; answers the time-scale item.
  QTDataItem* addTimesAndDuration(int wide);
};
