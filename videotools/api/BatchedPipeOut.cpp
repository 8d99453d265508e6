// The conversion job's pipe ends: small writes gathered in the pipe's ring and handed over a block at a time.
#include "videotools/api/BatchedPipeOut.h"

#include <algorithm>
#include <cstring>

#include "videotools/core/VDPipeFile.h"
#include "videotools/core/VDPipeOut.h"

BatchedPipeOut::BatchedPipeOut(VDPipeFile* p, int blockSize) : pipe(p), size(blockSize > 0 ? blockSize : 1) {}

void BatchedPipeOut::open() {
  at = nullptr;
  room = filled = 0;
  pipe->getPipeOut()->open();
}

void BatchedPipeOut::close() {
  flush();
  pipe->getPipeOut()->close();
}

void BatchedPipeOut::flush() {
  if (filled > 0) pipe->commit(filled);
  at = nullptr;
  room = filled = 0;
}

void BatchedPipeOut::writeBytes(int n, const unsigned char* data) {
  // Most writes fit in the room reserved.
  if (n > 0 && n <= room - filled) {
    std::memcpy(at + filled, data, static_cast<size_t>(n));
    filled += n;
    return;
  }
  while (n > 0) {
    if (filled == room) {
      flush();
      room = pipe->reserve(size, at);
      if (room == 0) return;
    }
    const int take = std::min(n, room - filled);
    std::memcpy(at + filled, data, static_cast<size_t>(take));
    filled += take;
    data += take;
    n -= take;
  }
}

const char* BatchedPipeOut::getName() { return pipe->getName(); }
