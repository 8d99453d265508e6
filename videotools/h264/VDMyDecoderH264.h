#pragma once


#include "videotools/core/VDLogging.h"

class VDByteStream;
class VDByteStreamOut;
class VDPicture;

// Decodes an Annex B H.264 stream with the toolkit's decoder and writes every frame as planar
// 8-bit 4:2:0, cropped as the sequence says; fields are written as frames.
class VDMyDecoderH264 : public VDLogging {
 public:
  VDMyDecoderH264(VDByteStream* input, VDByteStreamOut* output, VDLogger* logger);
  ~VDMyDecoderH264() override;

  // Opens both streams, decodes the whole stream (or frameLimit pictures) on the decoder's
  // threads and closes them. True when the stream was decoded and written completely; false
  // after a refusal, an error or an abort (logged as "Exception: ..."). Failures to open a
  // stream leave as VDException.
  bool decode();

  // Writes the visible area of a frame. The decoder hands out complementary fields woven into
  // one frame; a field whose pair never came is not written (the reference decoder does not
  // output one either). False when nothing was written.
  bool writePicture(VDPicture* picture, VDByteStreamOut* out);

  VDByteStream* input;
  VDByteStreamOut* output;
  unsigned long long defaultStreamLength = 1000000;
  int frameLimit = -1;  // -1: none; 1 or more: pictures to decode

 private:
  // Writes the visible area of a whole frame laid out as the decoder's pictures are.
  static void writeFrame(VDByteStreamOut* out, const uint8_t* samples, int width, int height, int cropLeft,
                         int cropRight, int cropTop, int cropBottom);
};
