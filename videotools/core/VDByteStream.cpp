// Defaults of the byte input: no backing up, no seeking, no context.
#include "videotools/core/VDByteStream.h"

#include "videotools/core/VDException.h"

int VDByteStream::backupSize() { return 0; }

void VDByteStream::backup(int) { throw VDStreamException("backup::Not Implemented"); }

void VDByteStream::seekAbsolute(unsigned long long) { throw VDStreamException("seek::Not Implemented"); }

void VDByteStream::seekCurrent(int offset) {
  seekAbsolute(getStreamPos() + static_cast<unsigned long long>(static_cast<long long>(offset)));
}

VDContainerContext VDByteStream::getCurrentContext() { return VDContainerContext(); }
