#pragma once

#include <memory>
#include <string>

#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDFileStreamOut.h"

// Writes a file under a temporary name in the same folder and renames it
// over the path on close, so a failed write never leaves a half-written file
// where a complete one stood.
class VDReplacingFileStreamOut : public VDByteStreamOut {
 public:
  explicit VDReplacingFileStreamOut(const char* path);
  ~VDReplacingFileStreamOut() override;

  // VDStreamException "Can't open file for writing" when no temporary file can be made.
  void open() override;
  // Finishes the temporary file and renames it into place; VDStreamException
  // "Can't replace file" when the rename fails (the temporary file is removed).
  void close() override;
  void writeByte(unsigned char b) override;
  void writeBytes(int n, const unsigned char* data) override;
  const char* getName() override { return path.c_str(); }

  // Drops what was written; the path keeps its old contents.
  void discard();

 private:
  std::string path;
  std::string tempPath;
  std::unique_ptr<VDFileStreamOut> out;
};
