/*
 * Ties the sample interface to one position's Y, Cb and Cr values under one type.
 */
#pragma once

#include "videotools/core/VDSample.h"
#include "videotools/h264/VD_YUV.h"

// A decoded picture's sample: {101, 0}.
class VDSampleYUV : public VDSample, public VD_YUV {
 public:
  VDSampleType getType() const override { return VDSampleType{101, 0}; }
};
