#pragma once

#include <cstdint>

#include "videotools/core/VDCodecDesc.h"

class VDAudioDesc : public VDCodecDesc {
 public:
  VDAudioDesc() : VDCodecDesc(VDStreamKindAudio) {}
  VDAudioDesc(const VDAudioDesc& other);
  // From a record entry; the codec id comes from the codec name.
  explicit VDAudioDesc(const VDCodecInfo& info);
  VDAudioDesc& operator=(const VDAudioDesc&) = default;

  void getCodecInfo(VDCodecInfo& info) override;
  void setCodecInfo(const VDCodecInfo& info) override;
  using VDCodecDesc::copyTo;
  // Copies every field.
  virtual void copyTo(VDAudioDesc& other);

  // Codec id of a codec name, without regard to case.
  static int codecIdFromName(const char* name);

  uint8_t bitsPerSample = 0;
  uint8_t channels = 0;
  int32_t sampleRate = 0;
  double duration = 0;  // seconds
  int32_t bitRate = 0;  // as the container states it
  int32_t blockAlign = 0;  // bytes per block of block-coded audio (IMA ADPCM)
};
