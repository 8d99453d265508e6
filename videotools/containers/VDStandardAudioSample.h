#pragma once

#include <cstdint>

#include "videotools/core/VDSample.h"

// One channel's 16-bit signed value inside a frame group's buffer (a view,
// owns nothing). Type {1, 11} little-endian, {1, 12} big-endian.
class VDStandardAudioSample : public VDSample {
 public:
  static constexpr int32_t kLittleEndian = 11;
  static constexpr int32_t kBigEndian = 12;

  VDStandardAudioSample(int bits, bool littleEndian, bool isSigned, unsigned char* data);
  VDSampleType getType() const override;
  ~VDStandardAudioSample() override = default;

  int32_t bits;
  bool littleEndian;
  bool isSigned;
  unsigned char* data;
  VDSampleType type;
};

// Throws "Audio Sample Type Not Implemented" unless 16-bit signed.
void checkStandardAudioFormat(int bits, bool isSigned);
