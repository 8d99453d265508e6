// Video stream description: copies and the VDCodecInfo round trip.
#include "videotools/core/VDVideoDesc.h"

#include <cstring>

// copyTo takes a non-const source, so the source is cast to call it; the base part is set to the
// video kind first, as in the other constructors.
VDVideoDesc::VDVideoDesc(const VDVideoDesc& other) : VDCodecDesc(VDStreamKindVideo) {
  const_cast<VDVideoDesc&>(other).copyTo(*this);
}

// setCodecInfo runs first, so the type text it copied from the entry is then replaced with
// "Video", and the codec id, which setCodecInfo never sets, is filled in here.
VDVideoDesc::VDVideoDesc(const VDCodecInfo& info) : VDCodecDesc(VDStreamKindVideo) {
  setCodecInfo(info);
  std::strcpy(typeText, "Video");
  codecId = VDCodecH264;
}

void VDVideoDesc::copyTo(VDVideoDesc& other) {
  // Copying onto itself is skipped.
  if (&other == this) return;
  // The base fields go first, then the video ones.
  VDCodecDesc::copyTo(other);
  other.width = width;
  other.height = height;
  other.fps = fps;
  other.interlaced = interlaced;
  other.duration = duration;
  other.bitRate = bitRate;
  other.aspectRatioIdc = aspectRatioIdc;
  other.aspectRatioWidth = aspectRatioWidth;
  other.aspectRatioHeight = aspectRatioHeight;
}

void VDVideoDesc::getCodecInfo(VDCodecInfo& info) {
  copyDescText(info.codecName, sizeof info.codecName, codecName, kTextSize);
  copyDescText(info.codecType, sizeof info.codecType, typeText, kTextSize);
  info.width = width;
  info.height = height;
  info.bit_rate = bitRate;
  info.fps = fps;
  info.intelaced = interlaced;
  info.aspect_ratio_width = aspectRatioWidth;
  info.aspect_ratio_height = aspectRatioHeight;
  info.aspect_ratio_idc = aspectRatioIdc;
  info.startOffset = startOffset;
  // Seconds become milliseconds: 2.5 s gives 2500.
  info.duration = truncateToInt32(duration * 1000.0);
  // The frame count comes from duration times rate: 10 s at 25 fps gives 250.
  info.nFrames = truncateToInt32(duration * fps);
  // A video entry carries no audio, so its audio fields are zeroed.
  info.channels = 0;
  info.sample_rate = 0;
}

void VDVideoDesc::setCodecInfo(const VDCodecInfo& info) {
  copyDescText(codecName, kTextSize, info.codecName, sizeof info.codecName);
  copyDescText(typeText, kTextSize, info.codecType, sizeof info.codecType);
  width = info.width;
  height = info.height;
  aspectRatioWidth = info.aspect_ratio_width;
  aspectRatioHeight = info.aspect_ratio_height;
  // Only the low 8 bits of the entry's value are kept.
  aspectRatioIdc = static_cast<uint8_t>(info.aspect_ratio_idc);
  fps = info.fps;
  interlaced = info.intelaced;
  bitRate = info.bit_rate;
  startOffset = info.startOffset;
  // Milliseconds back to seconds, divided as a double so fractions survive: 2500 gives 2.5.
  duration = info.duration / 1000.0;
}
