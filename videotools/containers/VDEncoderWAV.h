#pragma once

#include <cstdint>
#include <vector>

#include "videotools/containers/VDStandardAudioFrame.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDEncoder.h"

// Writes 16-bit PCM as a RIFF WAVE file: a 44-byte header from the
// container's audio description, then the samples as they come. The sizes in
// the header are placeholders, made exact at the end when the output is a
// file that can be reopened.
class VDEncoderWAV : public VDEncoder {
 public:
  static constexpr uint32_t kRiffSizePlaceholder = 10000100;
  static constexpr uint32_t kDataSizePlaceholder = 10000000;

  explicit VDEncoderWAV(VDByteStreamOut* output);
  ~VDEncoderWAV() override;
  VDEncoderWAV(const VDEncoderWAV&) = delete;
  VDEncoderWAV& operator=(const VDEncoderWAV&) = delete;

  void encode(VDFrame* frame, VDCodecDesc& desc) override;
  void finish(VDCodecDesc& desc) override;
  VDFrame* getInputFrame(VDAudioDesc& desc) override;
  void start() override;

  // The 44-byte header for a channel count and rate, with the given sizes.
  static void makeHeader(unsigned char* header, int channels, int sampleRate, uint32_t riffSize, uint32_t dataSize);

 private:
  void patchSizes();

  VDByteStreamOut* output;
  VDStandardAudioFrame* inputFrame = nullptr;
  std::vector<unsigned char> sampleBuffer;
  int32_t channels = 2;
  int32_t sampleRate = 48000;
  uint64_t dataBytes = 0;
  bool outputOpen = false;
};
