#pragma once

#include <cstdint>

#include "videotools/containers/VDHeaderedPacket.h"

// One HDMV LPCM block: a 4-byte header and big-endian PCM samples.
class VDPacketLPCM : public VDHeaderedPacket<4> {
 public:
  VDPacketLPCM() = default;

  void init() override;
  int getPacketId() override { return -1; }

  // Decodes the header; throws "Bad LPCM header" for a reserved rate, sample
  // width or channel assignment. Returns the payload size it announces.
  int parseHeader(const unsigned char* bytes);
  uint32_t getSampleRate() const { return sampleRate; }

  // Samples per frame as stored: odd layouts carry one padding channel.
  static uint32_t channelsOfAssignment(uint32_t assignment);
  // Channels of the layout itself (mono 1, 5.1 6), without the padding.
  static uint32_t layoutChannelsOfAssignment(uint32_t assignment);

  uint32_t bits = 0;
  uint32_t channels = 0;  // as stored, padding included
  uint32_t layoutChannels = 0;
  uint32_t channelAssignment = 0;
  uint32_t sampleRate = 0;
  uint32_t frameCount = 0;
};
