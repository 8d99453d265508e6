#pragma once

#include "videotools/containers/VDPacketAC3.h"
#include "videotools/core/VDFilter.h"

// Splits an AC-3 elementary stream into sync frames.
class VDFilterAC3 : public VDFilter {
 public:
  explicit VDFilterAC3(VDByteStream* input);
  ~VDFilterAC3() override = default;

  // False at the end of the stream; throws on a bad header or a frame cut short.
  bool readPacket(VDPacketAC3& packet);
};
