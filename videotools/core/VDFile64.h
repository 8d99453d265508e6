#pragma once

#include <cstdint>
#include <memory>

// 64-bit file access under the buffered file readers.
class VDFile64 {
 public:
  VDFile64() = default;
  virtual ~VDFile64();
  VDFile64(const VDFile64&) = delete;
  VDFile64& operator=(const VDFile64&) = delete;

  // Throws VDException "Unable to open file".
  void open(const char* path, bool forWriting);
  // Bytes actually read; 0 at the end. A read error raises VDStreamException.
  int read(int n, unsigned char* dst);
  // Writes all n bytes or raises VDStreamException.
  int write(int n, const unsigned char* data);
  bool isEOF() const { return endOfFile; }
  void seekAbsolute(unsigned long long pos);
  void seekCurrent(long long offset);
  unsigned long long tell() const { return position; }
  // Returns false when the system reports a failure (written data may be lost).
  bool close();
  bool isOpen() const { return fd >= 0; }

  // 0 when the file cannot be examined.
  static unsigned long long getFileSize(const char* path);

 private:
  // Read-only files are read ahead in blocks: the buffered readers above ask
  // for two kilobytes at a time, and a system call each was most of the cost
  // of demultiplexing a clip from the page cache. Files open for writing are
  // read as asked, so that a read after a write sees it.
  static constexpr int kReadAhead = 65536;
  int readDirect(int n, unsigned char* dst);

  int fd = -1;
  bool readOnly = false;
  std::unique_ptr<unsigned char[]> ahead;
  unsigned long long aheadStart = 0;
  int aheadLength = 0;
  unsigned long long position = 0;
  bool endOfFile = false;
};
