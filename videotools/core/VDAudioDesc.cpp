// Audio stream description: codec id from the codec's name, copies, and the VDCodecInfo round trip.
#include "videotools/core/VDAudioDesc.h"

#include <strings.h>

// The source is taken by const reference, but copyTo is not a const method, so the cast is needed
// to call it; copyTo copies the base fields and then every audio field.
VDAudioDesc::VDAudioDesc(const VDAudioDesc& other) : VDCodecDesc(VDStreamKindAudio) {
  const_cast<VDAudioDesc&>(other).copyTo(*this);
}

VDAudioDesc::VDAudioDesc(const VDCodecInfo& info) : VDCodecDesc(VDStreamKindAudio) {
  copyDescText(typeText, kTextSize, info.codecType, sizeof info.codecType);
  copyDescText(codecName, kTextSize, info.codecName, sizeof info.codecName);
  // The id is looked up only after codecName has been filled in; setCodecInfo copies the text
  // again and sets neither codecId nor blockAlign.
  codecId = codecIdFromName(codecName);
  setCodecInfo(info);
}

int VDAudioDesc::codecIdFromName(const char* name) {
  if (strcasecmp(name, "AC3") == 0) return VDCodecAC3;
  if (strcasecmp(name, "SOWT") == 0) return VDCodecSOWT;
  if (strcasecmp(name, "TWOS") == 0) return VDCodecTWOS;
  if (strcasecmp(name, "LPCM") == 0) return VDCodecLPCM;
  if (strcasecmp(name, "ADPCM") == 0) return VDCodecADPCM;
  // Two spellings lead to ADPCM; a name that matches none of these comparisons, in any case, gives
  // VDCodecOther.
  if (strcasecmp(name, "ms") == 0) return VDCodecADPCM;
  return VDCodecOther;
}

void VDAudioDesc::copyTo(VDAudioDesc& other) {
  if (&other == this) return;
  VDCodecDesc::copyTo(other);
  other.bitsPerSample = bitsPerSample;
  other.channels = channels;
  other.sampleRate = sampleRate;
  other.duration = duration;
  other.bitRate = bitRate;
  other.blockAlign = blockAlign;
}

void VDAudioDesc::getCodecInfo(VDCodecInfo& info) {
  copyDescText(info.codecName, sizeof info.codecName, codecName, kTextSize);
  copyDescText(info.codecType, sizeof info.codecType, typeText, kTextSize);
  info.channels = channels;
  info.sample_rate = sampleRate;
  // The bit rate written out is computed, not the stored bitRate, and it is multiplied in 64 bits
  // before narrowing: 2 channels × 48000 × 16 gives 1536000.
  info.bit_rate = static_cast<int32_t>(int64_t(channels) * sampleRate * bitsPerSample);
  // Seconds become milliseconds; the frame count is seconds × rate, so 2.5 s at 48000 gives
  // 120000.
  info.duration = truncateToInt32(duration * 1000.0);
  info.nFrames = truncateToInt32(duration * sampleRate);
  info.startOffset = startOffset;
  info.width = 0;
  info.height = 0;
  info.fps = 0;
  info.intelaced = false;
  info.aspect_ratio_width = 0;
  info.aspect_ratio_height = 0;
  info.aspect_ratio_idc = 0;
}

void VDAudioDesc::setCodecInfo(const VDCodecInfo& info) {
  copyDescText(codecName, kTextSize, info.codecName, sizeof info.codecName);
  copyDescText(typeText, kTextSize, info.codecType, sizeof info.codecType);
  // Milliseconds back to seconds, the inverse of getCodecInfo.
  duration = info.duration / 1000.0;
  bitRate = info.bit_rate;
  channels = static_cast<uint8_t>(info.channels);
  sampleRate = info.sample_rate;
  int64_t perSecond = int64_t(info.channels) * info.sample_rate;
  // This undoes the product from getCodecInfo: 1536000 / (2 × 48000) = 16; zero channels or a zero
  // rate give 0 instead of a division by zero.
  bitsPerSample = perSecond == 0 ? 0 : static_cast<uint8_t>(info.bit_rate / perSecond);
  startOffset = info.startOffset;
}
