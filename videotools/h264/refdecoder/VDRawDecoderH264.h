#pragma once

#include "videotools/core/VDLogging.h"

class VDByteStream;
class VDByteStreamOut;

// Decodes an Annex B H.264 stream with the reference decoder to planar 8-bit 4:2:0 frames.
// One reference run is active in the process at a time; a second job waits for the first.
class VDRawDecoderH264 : public VDLogging {
 public:
  VDRawDecoderH264(VDByteStream* input, VDByteStreamOut* output, VDLogger* logger);
  ~VDRawDecoderH264() override;

  // Opens both streams, runs the whole stream (or frameLimit pictures) and closes them. True
  // when the run reached its end or the frame limit; false after an error or a user abort.
  bool decode();

  VDByteStream* input;
  VDByteStreamOut* output;
  unsigned long long defaultStreamLength = 1000000;  // assumed for progress when the input has no length
  int frameLimit = -1;                               // -1: none; 1 or more: pictures to decode
};
