#pragma once

#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDFile64.h"

// Buffered reader of one file, optionally also writable in place.
class VDFileStream : public VDBufferedByteStream {
 public:
  static constexpr int kRingSize = 4096;
  static constexpr int kNameSize = 1024;

  VDFileStream(const char* name, bool writable);
  ~VDFileStream() override;

  unsigned long long getStreamLength() override { return length; }
  // A position at or past the length puts the stream at its end.
  void seekAbsolute(unsigned long long pos) override;

  int iReadBytes(int n, unsigned char* dst) override;
  using VDBufferedByteStream::iReadBytes;
  void iOpen() override;
  void iClose() override;
  bool iIsEOS() override { return endOfFile; }
  // Writes at the file position, which runs ahead of the stream position by
  // the bytes buffered: seek first to patch a known place.
  virtual int iWriteBytes(int n, const unsigned char* data);

  const char* getFileName() const { return fileName; }

 protected:
  char fileName[kNameSize];
  bool writable;
  VDFile64* file = nullptr;
  bool endOfFile = false;
  unsigned long long length = 0;
  unsigned long long filePos = 0;
};
