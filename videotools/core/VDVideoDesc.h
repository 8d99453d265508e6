#pragma once

#include <cstdint>

#include "videotools/core/VDCodecDesc.h"

class VDVideoDesc : public VDCodecDesc {
 public:
  VDVideoDesc() : VDCodecDesc(VDStreamKindVideo) {}
  VDVideoDesc(const VDVideoDesc& other);
  // From a record entry: codec id 1 and the type text "Video".
  explicit VDVideoDesc(const VDCodecInfo& info);
  VDVideoDesc& operator=(const VDVideoDesc&) = default;

  void getCodecInfo(VDCodecInfo& info) override;
  void setCodecInfo(const VDCodecInfo& info) override;
  using VDCodecDesc::copyTo;
  // Copies every field.
  virtual void copyTo(VDVideoDesc& other);

  int32_t width = 0;
  int32_t height = 0;
  double fps = 0;
  bool interlaced = false;
  double duration = 0;  // seconds
  int32_t bitRate = 0;
  uint8_t aspectRatioIdc = 0;
  int32_t aspectRatioWidth = 0;
  int32_t aspectRatioHeight = 0;
};
