#pragma once

#include <memory>

#include "videotools/containers/MTSPacketGenAudio.h"
#include "videotools/containers/VDPacketAC3.h"

class VDFilterAC3;

// AC-3 sync frames of 1,536 samples each.
class MTSPacketGenAudioAC3 : public MTSPacketGenAudio {
 public:
  MTSPacketGenAudioAC3(VDByteStream* input, VDCodecDesc& desc);
  ~MTSPacketGenAudioAC3() override;

  double getFrameRate(VDCodecDesc& desc) override;
  unsigned char* nextPayload(unsigned& length, unsigned& frames) override;
  int getStreamId() override { return 0xBD; }

  // Sync frames per second at a sample rate (32 kHz for rates not known).
  static double frameRateOf(int sampleRate);

  std::unique_ptr<VDFilterAC3> reader;
  VDPacketAC3 frame;
  bool first = true;
};
