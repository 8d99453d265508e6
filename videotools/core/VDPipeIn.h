#pragma once

#include "videotools/core/VDByteStream.h"

class VDPipeFile;

// The reading end of an in-process pipe; owned by the pipe.
class VDPipeIn : public VDByteStream {
 public:
  explicit VDPipeIn(VDPipeFile* pipe) : pipe(pipe) {}

  void open() override;
  void close() override;
  bool isEOS() override;
  // VDStreamException "No More Bytes" once the writer closed and the ring is empty.
  unsigned char readByte() override;
  int readBytes(int n, unsigned char* dst) override;
  int backupSize() override;
  void backup(int n) override;
  unsigned long long getStreamPos() override;
  // A pipe has no length: VDStreamException "Not Implemented".
  unsigned long long getStreamLength() override;
  void seekAbsolute(unsigned long long pos) override;

 private:
  VDPipeFile* pipe;
};
