#pragma once

#include <cstdio>

#include "videotools/core/VDByteStreamOut.h"

// Writes one file. Every write, flush and close is checked: a failure
// (a full disk, a vanished card) raises VDStreamException.
class VDFileStreamOut : public VDByteStreamOut {
 public:
  static constexpr int kNameSize = 1024;

  explicit VDFileStreamOut(const char* name);
  ~VDFileStreamOut() override;

  // Creates or empties the file; VDStreamException "Can't open file for writing".
  void open() override;
  void close() override;
  void writeByte(unsigned char b) override;
  void writeBytes(int n, const unsigned char* data) override;
  const char* getName() override { return fileName; }

 private:
  char fileName[kNameSize];
  FILE* handle = nullptr;
};
