#pragma once

class VDFrame;

// What a decoder hands out per step: one or more frames.
class VDFrameGroup {
 public:
  virtual unsigned int getFrameCount() = 0;
  virtual VDFrame* getFrame(unsigned int index) = 0;
  virtual ~VDFrameGroup() = default;
};
