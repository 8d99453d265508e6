/*
 * Declares the video stream record: format and frame rate, which both on-disc forms carry, plus
 * aspect ratio and closed captions, which only the 20-byte program form holds. A clone is filled
 * through the program form, so all four fields carry over.
 */
#pragma once

#include "videotools/bd/BDStreamAttributes.h"

// An H.264 video stream (coding type 0x1B).
class BDStreamAttrVideo : public BDStreamAttributes {
 public:
  void readAttributes(const unsigned char* bytes) override;
  void writeAttributes(unsigned char* bytes) override;
  void readProgramAttributes(const unsigned char* bytes) override;
  void writeProgramAttributes(unsigned char* bytes) override;
  void writeProgramAttributes(VDWriter& writer) override { writeProgramBytes(writer); }
  void logDetails(const VDLogging& logging) const override;
  std::unique_ptr<BDStreamAttributes> clone() const override { return cloneAs<BDStreamAttrVideo>(); }

  uint32_t VideoFormat = 0;
  uint32_t FrameRate = 0;
  uint32_t AspectRatio = 0;
  // Only its lowest bit is written or read back.
  uint8_t ClosedCaptions = 0;
};
