#pragma once

#include <cstdio>

#include "videotools/core/VDByteStream.h"

// Unbuffered reader over a C file stream; it can neither seek nor step back.
class VDFilePipeStream : public VDByteStream {
 public:
  static constexpr int kNameSize = 1024;

  explicit VDFilePipeStream(const char* name);
  ~VDFilePipeStream() override;

  // Throws VDException "Unable to open file".
  void open() override;
  void close() override;
  bool isEOS() override;
  unsigned char readByte() override;
  int readBytes(int n, unsigned char* dst) override;
  int backupSize() override { return 0; }
  void backup(int n) override;
  // Neither is known for a pipe: VDStreamException "Not Implemented".
  unsigned long long getStreamLength() override;
  unsigned long long getStreamPos() override;
  void seekAbsolute(unsigned long long pos) override;

 private:
  char fileName[kNameSize];
  FILE* handle = nullptr;
};
