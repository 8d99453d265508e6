#pragma once

#include <cstdint>
#include <vector>

#include "videotools/containers/VDStandardAudioFrameGroup.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDDecoder.h"

// Decodes IMA ADPCM blocks (the WAVE layout: a 4-byte header per channel,
// then 4-byte groups per channel in turn) into 16-bit frame groups. Each
// header's predictor is its channel's first sample of the block.
class VDDecoderADPCM : public VDDecoder {
 public:
  struct ChannelState {
    int32_t predictor = 0;
    int8_t stepIndex = 0;
  };

  VDDecoderADPCM();
  ~VDDecoderADPCM() override;
  VDDecoderADPCM(const VDDecoderADPCM&) = delete;
  VDDecoderADPCM& operator=(const VDDecoderADPCM&) = delete;

  VDCodecDesc& getDecoderInfo() override { return audioDesc; }
  // One block per call; null at the end of the input.
  VDFrameGroup* getNextFrame() override;
  const char* getName() override { return "ADPCM Audio Converter"; }
  void start() override;

  // The standard IMA step for one nibble; returns the new sample.
  static int decodeNibble(ChannelState& state, int nibble);

 private:
  VDAudioDesc audioDesc;
  VDStandardAudioFrameGroup* group = nullptr;
  std::vector<unsigned char> block;
  std::vector<unsigned char> output;
  int32_t headerSize = 0;
  int32_t groupSize = 4;
  int32_t outBytes = 0;
  std::vector<ChannelState> states;
};
