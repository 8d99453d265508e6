// The writing end of an in-process pipe, passing each call to its pipe.
#include "videotools/core/VDPipeOut.h"

#include "videotools/core/VDPipeFile.h"

void VDPipeOut::open() { pipe->setWriterOpen(true); }

void VDPipeOut::close() { pipe->setWriterOpen(false); }

void VDPipeOut::writeByte(unsigned char b) { pipe->write(1, &b); }

void VDPipeOut::writeBytes(int n, const unsigned char* data) { pipe->write(n, data); }

const char* VDPipeOut::getName() { return pipe->getName(); }
