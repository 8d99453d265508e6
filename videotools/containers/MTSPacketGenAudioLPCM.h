/*
 * Supplies HDMV LPCM blocks, read by a VDFilterLPCM, to the audio generator one per payload, each
 * block one tick of a 200 Hz clock, under stream id 0xBD.
 */
#pragma once

#include <memory>

#include "videotools/containers/MTSPacketGenAudio.h"
#include "videotools/containers/VDPacketLPCM.h"

class VDFilterLPCM;

// HDMV LPCM blocks of 5 milliseconds.
class MTSPacketGenAudioLPCM : public MTSPacketGenAudio {
 public:
  MTSPacketGenAudioLPCM(VDByteStream* input, VDCodecDesc& desc);
  ~MTSPacketGenAudioLPCM() override;

  double getFrameRate(VDCodecDesc&) override { return 200.0; }
  unsigned char* nextPayload(unsigned& length, unsigned& frames) override;
  int getStreamId() override { return 0xBD; }

  std::unique_ptr<VDFilterLPCM> reader;
  VDPacketLPCM block;
};
