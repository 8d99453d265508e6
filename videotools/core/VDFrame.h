#pragma once

#include "videotools/core/VDFrameGroup.h"
#include "videotools/core/VDFrameType.h"
#include "videotools/core/VDSample.h"

// A grid of samples described by a frame type; also a group of one frame.
class VDFrame : public VDFrameGroup {
 public:
  unsigned int getFrameCount() override { return 1; }
  // The frame itself, whatever the index.
  VDFrame* getFrame(unsigned int) override { return this; }
  ~VDFrame() override = default;

  virtual VDFrameType getType() const = 0;
  virtual VDSampleType getSampleType() const { return getType().sample; }
  virtual unsigned int getWidth() const = 0;
  virtual unsigned int getHeight() const = 0;
  // A view of the sample at a position, valid until the next call.
  virtual VDSample& getSample(unsigned int x, unsigned int y) = 0;
  virtual void setSample(unsigned int x, unsigned int y, VDSample& sample) = 0;
  // The three below raise VDException unless a frame type provides them.
  virtual void copyTo(VDFrame* destination);
  virtual unsigned char* getRawData();
  virtual unsigned int getDataSize();
};
