/*
 * Serves a byte vector through the VDByteStream interface. The position moves with reads and
 * seeks, and both are counted in public fields so tests can see how a reader used the stream.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDException.h"

// A byte stream over bytes held in memory, for hand-made fixtures.
class MemoryByteStream : public VDByteStream {
 public:
  explicit MemoryByteStream(std::vector<uint8_t> content) : bytes(std::move(content)) {}
  void open() override { position = 0; }
  void close() override {}
  bool isEOS() override { return position >= bytes.size(); }
  unsigned char readByte() override {
    if (isEOS()) throw VDException("Stream Empty");
    return bytes[position++];
  }
  int readBytes(int n, unsigned char* dst) override {
    // Clamps to what is left: with 10 bytes at position 8, asking for 5 gives 2; n ≤ 0 or a
    // position past the end gives 0.
    size_t take = n <= 0 ? 0 : std::min<size_t>(n, bytes.size() - std::min(position, bytes.size()));
    if (take > 0) memcpy(dst, bytes.data() + position, take);
    position += take;
    // Every call counts, including those that return nothing.
    reads++;
    return static_cast<int>(take);
  }
  unsigned long long getStreamLength() override { return bytes.size(); }
  unsigned long long getStreamPos() override { return position; }
  void seekAbsolute(unsigned long long pos) override {
    // Seeks past the end stop at the end, where isEOS is true.
    position = pos > bytes.size() ? bytes.size() : pos;
    seeks++;
  }

  std::vector<uint8_t> bytes;
  size_t position = 0;
  int reads = 0;
  int seeks = 0;
};
