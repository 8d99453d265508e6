// The conversion job's pipe ends: small writes gathered into blocks before they reach the pipe.
#include "videotools/api/BatchedPipeOut.h"

#include <cstring>

#include "videotools/core/VDPipeFile.h"
#include "videotools/core/VDPipeOut.h"

BatchedPipeOut::BatchedPipeOut(VDPipeFile* p, int blockSize)
    : pipe(p), size(blockSize > 0 ? blockSize : 1), block(std::make_unique_for_overwrite<unsigned char[]>(size)) {}

// Bytes still gathered here belong to a run that failed or was stopped: the
// job does not use them.
BatchedPipeOut::~BatchedPipeOut() = default;

void BatchedPipeOut::open() {
  used = 0;
  pipe->getPipeOut()->open();
}

void BatchedPipeOut::close() {
  flush();
  pipe->getPipeOut()->close();
}

void BatchedPipeOut::flush() {
  if (used == 0) return;
  const int n = used;
  used = 0;
  pipe->write(n, block.get());
}

void BatchedPipeOut::writeBytes(int n, const unsigned char* data) {
  if (n <= 0) return;
  if (used + n > size) {
    flush();
    // A block's worth or more goes on whole.
    if (n >= size) {
      pipe->write(n, data);
      return;
    }
  }
  std::memcpy(block.get() + used, data, static_cast<size_t>(n));
  used += n;
  if (used == size) flush();
}

const char* BatchedPipeOut::getName() { return pipe->getName(); }
