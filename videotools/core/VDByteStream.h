#pragma once

#include "videotools/core/VDContainerContext.h"
#include "videotools/core/VDLogging.h"

// Byte input of every reader in the toolkit: files, split files, one stream
// of a container, the reading end of a pipe.
class VDByteStream : public VDLogging {
 public:
  VDByteStream() = default;
  explicit VDByteStream(VDLogger* sink) : VDLogging(sink) {}
  ~VDByteStream() override = default;

  virtual void open() = 0;
  virtual void close() = 0;
  virtual bool isEOS() = 0;
  // Throws when no byte is left.
  virtual unsigned char readByte() = 0;
  // Up to n bytes; fewer only at the end of the stream.
  virtual int readBytes(int n, unsigned char* dst) = 0;
  // Bytes the stream guarantees it can step back.
  virtual int backupSize();
  virtual void backup(int n);
  virtual unsigned long long getStreamLength() = 0;
  virtual unsigned long long getStreamPos() = 0;
  virtual void seekAbsolute(unsigned long long pos);
  virtual void seekCurrent(int offset);
  // Where in the container the next byte came from; empty when unknown.
  virtual VDContainerContext getCurrentContext();
};
