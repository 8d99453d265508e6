#pragma once

#include "videotools/core/VDFrameConverter.h"

// Copies a frame into a frame of the same type.
class VDFrameCopyConverter : public VDFrameConverter {
 public:
  explicit VDFrameCopyConverter(VDFrameType type) : type(type) {}

  VDFrameType convertFrom() override { return type; }
  VDFrameType convertTo() override { return type; }
  void convert(VDFrame* from, VDFrame* to) override { from->copyTo(to); }

 private:
  VDFrameType type;
};
