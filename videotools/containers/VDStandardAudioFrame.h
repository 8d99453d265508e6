#pragma once

#include <cstdint>

#include "videotools/containers/VDStandardAudioSample.h"
#include "videotools/core/VDFrame.h"

// One sample instant of all channels inside a frame group's buffer (a view).
// Its type {1, 1, 11|12} carries the byte order in its sample-type part, so
// frames of different byte order never pass as the same format.
class VDStandardAudioFrame : public VDFrame {
 public:
  VDStandardAudioFrame(int bits, int channels, bool littleEndian, bool isSigned, unsigned char* data);
  ~VDStandardAudioFrame() override = default;

  VDFrameType getType() const override;
  unsigned getWidth() const override { return static_cast<unsigned>(channels); }
  unsigned getHeight() const override { return 1; }
  VDSample& getSample(unsigned channel, unsigned unused) override;
  // Copies the sample's bytes into the channel, swapping them when the
  // sample's byte order is not the frame's.
  void setSample(unsigned channel, unsigned unused, VDSample& sample) override;
  void copyTo(VDFrame* destination) override;
  virtual VDSample& sampleAt(unsigned channel);

  // Moves the view to other bytes of the same layout.
  void setData(unsigned char* d) { data = d; }

  int32_t bits;
  int32_t channels;
  bool littleEndian;
  bool isSigned;
  VDFrameType type;
  unsigned char* data;
  VDStandardAudioSample cursor;
};
