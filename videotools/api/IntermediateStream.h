#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "videotools/core/VDBufferedByteStream.h"

class Thread;
class VDPipeFile;

// One stream of the conversion job on its way from the extraction pipe to the
// writer: what the writer reads is written to the intermediate file as it
// passes, so the file is made in the same pass. While its own pipe is empty
// it keeps its partner's pipe flowing into the partner's file (the extraction
// may be held up on that one); the partner's reads then take those bytes back
// from its file. Ends with an error when the extraction thread failed or the
// user aborted, and at the pipe's end, or when the thread ended without
// closing the pipe (an abort inside a processor).
class IntermediateStream : public VDBufferedByteStream {
 public:
  static constexpr int kRingSize = 256 * 1024;
  // How long an idle read waits on its pipe before it looks at the partner,
  // the thread and the abort flag again.
  static constexpr int kIdleWaitMs = 10;
  // What one step of keeping a pipe flowing moves at most.
  static constexpr int kPumpBlock = 64 * 1024;

  IntermediateStream(VDPipeFile* pipe, const char* fileName, const Thread* producer);
  ~IntermediateStream() override;

  void setPartner(IntermediateStream* other) { partner = other; }
  // Makes the file anew (a file of that name goes first); VDStreamException "Can't open file for writing".
  void createFile();
  // Copies whatever is left in both pipes into the files, to their ends.
  void finishWith(IntermediateStream& other);
  // Closes the file, checked; VDStreamException "Can't close file".
  void closeFile();

  unsigned long long getStreamLength() override { return written; }
  int iReadBytes(int n, unsigned char* dst) override;
  using VDBufferedByteStream::iReadBytes;
  void iOpen() override {}
  void iClose() override {}
  bool iIsEOS() override { return pipeDone && delivered == written; }

 private:
  // Moves what the pipe holds (up to one ring) into the file without handing
  // it on; the bytes moved.
  int pump(int waitMs);
  // Takes what a read of the pipe brought: to the file, and marks the end.
  void store(const unsigned char* bytes, int n);
  void endPipe();
  // Throws on an abort or a failed thread; true once the thread has ended.
  bool producerEnded() const;

  VDPipeFile* pipe;
  std::string fileName;
  const Thread* producer;
  IntermediateStream* partner = nullptr;
  int fd = -1;
  uint64_t written = 0;    // bytes in the file
  uint64_t delivered = 0;  // bytes handed to the reader
  bool pipeDone = false;
  std::vector<unsigned char> spill;
};
