#pragma once

#include <string>
#include <vector>

#include "videotools/core/VDByteStreamOut.h"

// Writes a file under a temporary name in the same folder and renames it
// over the path on close, so a failed or killed write never leaves a
// half-written file where a complete one stood.
// Every failure raises VDStreamException naming the path and the system's
// reason: "Can't open file for writing <path>: <reason>", "Can't write to
// file ...", "Can't close file ..." and "Can't replace file ...".
class VDReplacingFileStreamOut : public VDByteStreamOut {
 public:
  // durable: the data is synced to the disc before the rename, so that the
  // file survives a power loss whole once it has its name.
  explicit VDReplacingFileStreamOut(const char* path, bool durable = false);
  ~VDReplacingFileStreamOut() override;
  VDReplacingFileStreamOut(const VDReplacingFileStreamOut&) = delete;
  VDReplacingFileStreamOut& operator=(const VDReplacingFileStreamOut&) = delete;

  void open() override;
  // Writes what is buffered and renames the file into place; on
  // failure the temporary file is removed and the path keeps its old contents.
  void close() override;
  void writeByte(unsigned char b) override;
  void writeBytes(int n, const unsigned char* data) override;
  const char* getName() override { return path.c_str(); }

  // Drops what was written; the path keeps its old contents.
  void discard();
  // The system's error number of the last failure, 0 when none.
  int lastError() const { return error; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  void flush();
  [[noreturn]] void fail(const char* text, int number);

  std::string path;
  std::string tempPath;
  int fd = -1;
  std::vector<unsigned char> buffer;
  int error = 0;
  bool durable;
};
