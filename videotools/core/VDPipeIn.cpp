// The reading end of an in-process pipe, passing each call to its pipe.
#include "videotools/core/VDPipeIn.h"

#include "videotools/core/VDException.h"
#include "videotools/core/VDPipeFile.h"

void VDPipeIn::open() { pipe->setReaderOpen(true); }

void VDPipeIn::close() { pipe->setReaderOpen(false); }

bool VDPipeIn::isEOS() { return pipe->isEOS(); }

unsigned char VDPipeIn::readByte() {
  unsigned char b = 0;
  if (readBytes(1, &b) != 1) throw VDStreamException("No More Bytes");
  return b;
}

int VDPipeIn::readBytes(int n, unsigned char* dst) { return pipe->read(n, dst); }

int VDPipeIn::backupSize() { return pipe->getReserve(); }

void VDPipeIn::backup(int n) { pipe->backup(n); }

unsigned long long VDPipeIn::getStreamPos() { return pipe->getReadPosition(); }

// By value: a thrown pointer would slip past every VDException handler.
unsigned long long VDPipeIn::getStreamLength() { throw VDStreamException("Not Implemented"); }

void VDPipeIn::seekAbsolute(unsigned long long) { throw VDStreamException("seek::Not Implemented"); }
