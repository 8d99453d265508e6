#pragma once

#include <cstdint>
#include <vector>

#include "videotools/containers/VDFrameWAV.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDDecoder.h"

// Reads WAVE sample data in frames of one video frame's duration, keeping
// at most two channels.
class VDDecoderWAV : public VDDecoder {
 public:
  VDDecoderWAV() = default;
  ~VDDecoderWAV() override = default;
  VDCodecDesc& getDecoderInfo() override { return audioDesc; }
  VDFrameGroup* getNextFrame() override;
  const char* getName() override { return "WAV Decoder"; }
  void start() override;

  // The widest audio the reader accepts; one frame never holds more than a second of it.
  static constexpr int kMaxChannels = 8;
  static constexpr int kMaxSampleRate = 384000;

 private:
  VDAudioDesc audioDesc;
  VDFrameWAV frame;
  int32_t framesDecoded = 0;
  int32_t readSize = 0;
  int32_t samplesPerFrame = 0;
  int32_t outSize = 0;
  int32_t outChannels = 0;
  std::vector<unsigned char> scratch;
};
