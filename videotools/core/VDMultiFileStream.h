#pragma once

#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDFile64.h"

// One stream over a clip that the camera split into several files, read
// end to end in the order the parts were added.
class VDMultiFileStream : public VDBufferedByteStream {
 public:
  static constexpr int kRingSize = 4000;
  // A ring for a reader that goes through the whole clip once: its refills
  // are read from the file straight into the ring.
  static constexpr int kStreamingRingSize = 256 * 1024;
  static constexpr int kMaxFiles = 20;
  static constexpr int kNameSize = 1024;

  // Readers that seek to small pieces keep the small ring.
  explicit VDMultiFileStream(int ringSize = kRingSize);
  ~VDMultiFileStream() override;

  // A 21st part raises VDStreamException.
  void addFile(const char* name);
  int getFileCount() const { return fileCount; }

  unsigned long long getStreamLength() override { return totalLength; }
  void seekAbsolute(unsigned long long pos) override;

  int iReadBytes(int n, unsigned char* dst) override;
  using VDBufferedByteStream::iReadBytes;
  void iOpen() override;
  void iClose() override;
  bool iIsEOS() override { return endOfFiles; }

 protected:
  int32_t fileCount = 0;
  int32_t currentFile = 0;
  char fileNames[kMaxFiles][kNameSize];
  unsigned long long fileSizes[kMaxFiles];
  VDFile64* files[kMaxFiles];
  bool endOfFiles = false;
  unsigned long long totalLength = 0;
};
