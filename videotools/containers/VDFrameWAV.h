#pragma once

#include <cstdint>

#include "videotools/core/VDFrame.h"

// A block of WAVE sample bytes covering sampleCount sample frames.
class VDFrameWAV : public VDFrame {
 public:
  VDFrameWAV() = default;
  ~VDFrameWAV() override { delete[] buffer; }
  VDFrameWAV(const VDFrameWAV&) = delete;
  VDFrameWAV& operator=(const VDFrameWAV&) = delete;

  VDFrameType getType() const override { return VDFrameType{1, VDSampleType{12, 0}}; }
  unsigned getWidth() const override { return 1; }
  unsigned getHeight() const override { return 1; }
  VDSample& getSample(unsigned, unsigned) override;
  void setSample(unsigned, unsigned, VDSample&) override;
  void copyTo(VDFrame* destination) override;
  unsigned char* getRawData() override { return buffer; }
  unsigned getDataSize() override { return static_cast<unsigned>(size); }
  // Replaces the buffer with a zero-filled one of n bytes.
  void allocate(int n);

  unsigned char* buffer = nullptr;
  int32_t size = 0;
  int32_t sampleCount = 0;
};
