#pragma once

#include <cstdint>
#include <vector>

#include "videotools/core/VDEncoder.h"

class VDByteStreamOut;
class VDStandardAudioFrameGroup;

// Writes frame groups as HDMV LPCM blocks of 5 milliseconds.
class VDEncoderLPCM : public VDEncoder {
 public:
  explicit VDEncoderLPCM(VDByteStreamOut* output);
  ~VDEncoderLPCM() override;

  void encode(VDFrame* frame, VDCodecDesc& desc) override;
  void finish(VDCodecDesc& desc) override;
  VDFrame* getInputFrame(VDAudioDesc& desc) override;
  bool allowSkipEncode() override { return false; }
  void start() override;

  int32_t getBlockCount() const { return blockCount; }

  // HDMV channel assignment of a channel count; 0 when there is none.
  static int assignmentOf(int channels);

 private:
  void writeBlock();

  VDByteStreamOut* output;
  VDStandardAudioFrameGroup* group = nullptr;
  int32_t bits = 0;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t framesPerBlock = 0;
  int32_t channelAssignment = 3;
  int32_t frequencyCode = 0;
  int32_t bitsCode = 0;
  int32_t fillIndex = 0;
  int32_t blockCount = 0;
  std::vector<unsigned char> padded;
};
