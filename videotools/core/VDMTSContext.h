#pragma once

#include <cstddef>
#include <cstdint>

#include "videotools/core/VDClockTime.h"
#include "videotools/core/VDContainerContextData.h"

// Context of transport-stream data: the time stamp of the PES packet it
// belongs to and a tag naming that PES packet.
class VDMTSContext : public VDContainerContextData {
 public:
  static constexpr int kType = 1;

  VDMTSContext() = default;
  VDMTSContext(unsigned long long time, unsigned tag) : time(time), tag(tag) {}
  // time in 90 kHz ticks.
  VDMTSContext(const VDClockTime& clock, unsigned tag) : time(clock.get90kHz()), tag(tag) {}

  int getType() const override { return kType; }
  // The same PES packet, whatever the times.
  bool equals(const VDContainerContextData& other) const override;
  VDContainerContextData* clone() const override { return new VDMTSContext(time, tag); }

  // A demultiplexer makes one for every PES packet; each thread keeps a few
  // freed blocks for the next ones.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  uint64_t time = 0;
  uint32_t tag = 0;
};
