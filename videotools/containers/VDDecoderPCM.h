#pragma once

#include <cstdint>

#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDDecoder.h"

class VDStandardAudioFrameGroup;

// Raw 16-bit PCM ("sowt" little-endian, "twos" big-endian) into frame groups,
// with the channel count of the container's audio description.
class VDDecoderPCM : public VDDecoder {
 public:
  static constexpr int kReadSize = 6400;

  explicit VDDecoderPCM(bool littleEndian);
  ~VDDecoderPCM() override;

  VDCodecDesc& getDecoderInfo() override { return desc; }
  VDFrameGroup* getNextFrame() override;
  const char* getName() override { return "PCM Audio Converter"; }
  void start() override;

 private:
  bool littleEndian;
  int32_t elapsedMs = 0;
  int32_t cutoffMs = 0;
  VDAudioDesc desc;
  VDStandardAudioFrameGroup* group = nullptr;
  int channels = 2;
};
