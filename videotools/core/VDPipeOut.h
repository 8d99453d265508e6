#pragma once

#include "videotools/core/VDByteStreamOut.h"

class VDPipeFile;

// The writing end of an in-process pipe; owned by the pipe.
class VDPipeOut : public VDByteStreamOut {
 public:
  explicit VDPipeOut(VDPipeFile* pipe) : pipe(pipe) {}

  void open() override;
  void close() override;
  void writeByte(unsigned char b) override;
  void writeBytes(int n, const unsigned char* data) override;
  const char* getName() override;

 private:
  VDPipeFile* pipe;
};
