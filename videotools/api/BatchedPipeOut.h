#pragma once

#include "videotools/core/VDByteStreamOut.h"

class VDPipeFile;

// The writing end of an in-process pipe with the small writes of a stream
// processor gathered into blocks: each pipe write takes the pipe's lock and
// may wake its reader, so a copy of a stream written a hundred bytes at a
// time would otherwise cost a lock and a wake-up per hundred bytes. The bytes
// go straight into the pipe's ring and become readable a block at a time and
// at close. Named after the pipe, as its own end is.
class BatchedPipeOut : public VDByteStreamOut {
 public:
  // block: bytes gathered before the reader sees them.
  BatchedPipeOut(VDPipeFile* pipe, int block);
  ~BatchedPipeOut() override = default;
  BatchedPipeOut(const BatchedPipeOut&) = delete;
  BatchedPipeOut& operator=(const BatchedPipeOut&) = delete;

  void open() override;
  // Hands over what is gathered, then closes the pipe's writing end.
  void close() override;
  void writeByte(unsigned char b) override { writeBytes(1, &b); }
  // Once the reader has gone, what does not fit is dropped, as with the pipe's own end.
  void writeBytes(int n, const unsigned char* data) override;
  const char* getName() override;

 private:
  void flush();

  VDPipeFile* pipe;
  int size;
  unsigned char* at = nullptr;  // the room reserved in the pipe's ring
  int room = 0;
  int filled = 0;
};
