// One demultiplexed stream's bytes, read through its multistream.
#include "videotools/core/VDMultiByteStream.h"

#include "videotools/core/VDMultiStream.h"

// Each refill asks the multistream for this stream's next packet payload; context receives that
// packet's container context.
int VDMultiByteStream::iReadBytes(int n, unsigned char* dst, VDContainerContext& context) {
  return multiStream->readBytes(streamIndex, n, dst, context);
}

bool VDMultiByteStream::iIsEOS() { return multiStream->isStreamEOS(streamIndex); }

unsigned long long VDMultiByteStream::getStreamLength() { return multiStream->getStreamLength(); }
