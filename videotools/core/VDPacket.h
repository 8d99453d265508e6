#pragma once

#include "videotools/core/VDContainerContext.h"

// One unit of container or stream data. Whoever takes a packet from a queue
// owns it and deletes it through this base.
class VDPacket {
 public:
  VDPacket() = default;
  // Resets the packet for reuse.
  virtual void init() = 0;
  // The id of the stream the packet belongs to; -1 for none.
  virtual int getPacketId() { return -1; }
  virtual ~VDPacket() = default;
  // Where in the container the packet came from; empty in the base.
  virtual VDContainerContext getContainerContext() { return VDContainerContext(); }
  // The context for an owner about to delete the packet, which may give it up
  // rather than copy it.
  virtual VDContainerContext takeContainerContext() { return getContainerContext(); }
};
