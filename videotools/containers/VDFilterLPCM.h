#pragma once

#include "videotools/containers/VDPacketLPCM.h"
#include "videotools/core/VDFilter.h"

// Splits an HDMV LPCM stream into its blocks.
class VDFilterLPCM : public VDFilter {
 public:
  explicit VDFilterLPCM(VDByteStream* input);
  ~VDFilterLPCM() override = default;

  // False at the end of the stream; throws on a bad or truncated block.
  bool readPacket(VDPacketLPCM& packet);
};
