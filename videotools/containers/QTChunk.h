#pragma once

#include <cstdint>

// One entry of a track's chunk offset table with the bytes it holds.
class QTChunk {
 public:
  uint32_t trackId = 0;
  uint64_t offset = 0;
  uint32_t sampleCount = 0;
  uint64_t size = 0;

  bool operator<(const QTChunk& other) const { return offset < other.offset; }
};
