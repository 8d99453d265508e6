// The 2-byte program form of a BDAV clip's video attributes.
#include "videotools/bd/BDAVStreamAttrVideo.h"

#include "videotools/core/VDWriter.h"

void BDAVStreamAttrVideo::writeProgramAttributes(VDWriter& writer) {
  writer.writeBits(4, VideoFormat & 0x0F);
  writer.writeBits(4, FrameRate & 0x0F);
  writer.writeBits(4, AspectRatio & 0x0F);
  writer.writeBits(2, 0);
  writer.writeBits(1, ClosedCaptions & 1);
  writer.writeBits(1, 0);
}
