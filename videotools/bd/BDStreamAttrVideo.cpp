// H.264 video stream attributes in their stream-table and program-info forms.
#include "videotools/bd/BDStreamAttrVideo.h"

#include <cstring>

#include "videotools/core/VDCodecDesc.h"
#include "videotools/core/VDLogging.h"

// The short form carries only format and frame rate, in the high and low halves of the first byte,
// so 0x41 gives format 4 and rate 1. Aspect ratio and closed captions keep what they held.
void BDStreamAttrVideo::readAttributes(const unsigned char* bytes) {
  VideoFormat = bytes[0] >> 4;
  FrameRate = bytes[0] & 0x0F;
}

void BDStreamAttrVideo::writeAttributes(unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(((VideoFormat & 0x0F) << 4) | (FrameRate & 0x0F));
  // The three bytes after the packed byte are cleared, so the short form never carries aspect
  // ratio or captions.
  bytes[1] = bytes[2] = bytes[3] = 0;
}

void BDStreamAttrVideo::readProgramAttributes(const unsigned char* bytes) {
  VideoFormat = bytes[0] >> 4;
  FrameRate = bytes[0] & 0x0F;
  // The program form adds a second byte, with aspect ratio in its high half and the captions flag
  // in bit 1. For 0x32, aspect ratio is 3 and (0x32 >> 1) & 1 gives captions 1.
  AspectRatio = bytes[1] >> 4;
  ClosedCaptions = (bytes[1] >> 1) & 1;
}

void BDStreamAttrVideo::writeProgramAttributes(unsigned char* bytes) {
  // Clearing all 20 bytes first leaves zero in every bit not set below. Aspect ratio 3 with
  // captions 1 puts 0x32 in the second byte.
  std::memset(bytes, 0, kProgramSize);
  bytes[0] = static_cast<unsigned char>(((VideoFormat & 0x0F) << 4) | (FrameRate & 0x0F));
  bytes[1] = static_cast<unsigned char>(((AspectRatio & 0x0F) << 4) | ((ClosedCaptions & 1) << 1));
}

void BDStreamAttrVideo::logDetails(const VDLogging& logging) const {
  logging.log("    Video Attributes: 0x%X", codingType);
  logging.log("      VideoFormat: 0x%X - %s", VideoFormat, videoFormatName(static_cast<int>(VideoFormat)));
  logging.log("      FrameRate: 0x%X - %s", FrameRate, frameRateName(static_cast<int>(FrameRate)));
  logging.log("      AspectRatio: 0x%X - %s", AspectRatio, aspectRatioName(static_cast<int>(AspectRatio)));
  logging.log("      ClosedCaptions: 0x%X", static_cast<unsigned>(ClosedCaptions));
}
