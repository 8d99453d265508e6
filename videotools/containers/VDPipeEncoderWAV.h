#pragma once

#include <cstdint>

#include "videotools/containers/VDFrameSink.h"
#include "videotools/containers/VDFrameWAV.h"
#include "videotools/core/VDEncoder.h"

// Hands whole WAVE frames with their time stamps to a frame sink.
class VDPipeEncoderWAV : public VDEncoder {
 public:
  VDPipeEncoderWAV(VDFrameSink* sink, VDLogger* logger);
  void encode(VDFrame* frame, VDCodecDesc& desc) override;
  void finish(VDCodecDesc& desc) override;
  VDFrame* getInputFrame(VDAudioDesc&) override { return &frame; }
  void start() override;

 private:
  VDFrameSink* sink;
  VDFrameWAV frame;
  int32_t sampleRate = 0;
  int32_t samplesWritten = 0;
};
