/*
 * Provides two in-memory doubles for the byte stream interfaces. MemoryStream serves a fixed byte
 * vector from a read position that seeking clamps to its length. MemoryOut appends written bytes
 * and counts open and close calls; setting failAfter makes it throw once a write would push its
 * total past that many bytes.
 */
#pragma once
// In-memory byte streams for feeding readers exact bytes.

#include "support/containers/TsTestSupport.h"
#include <algorithm>
#include <cstring>

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDByteStreamOut.h"

namespace tstest {

// An in-memory input with seeking, for feeding readers exact bytes.
class MemoryStream : public VDByteStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
  void open() override {}
  void close() override {}
  bool isEOS() override { return pos >= data.size(); }
  unsigned char readByte() override {
    if (pos >= data.size()) throw VDStreamException("read past end");
    return data[pos++];
  }
  int readBytes(int n, unsigned char* dst) override {
    // A negative count reads nothing, and reads stop at the end, so asking for 10 with 4 left
    // copies 4 and returns 4.
    size_t k = std::min(static_cast<size_t>(n < 0 ? 0 : n), data.size() - pos);
    if (k) std::memcpy(dst, data.data() + pos, k);
    pos += k;
    return static_cast<int>(k);
  }
  unsigned long long getStreamLength() override { return data.size(); }
  unsigned long long getStreamPos() override { return pos; }
  void seekAbsolute(unsigned long long p) override { pos = std::min<size_t>(p, data.size()); }

  std::vector<uint8_t> data;
  size_t pos = 0;
};

// Collects written bytes; can be told to fail after a number of bytes.
class MemoryOut : public VDByteStreamOut {
 public:
  void open() override { opened++; }
  void close() override { closed++; }
  void writeByte(unsigned char b) override { writeBytes(1, &b); }
  void writeBytes(int n, const unsigned char* src) override {
    // A write that would exceed failAfter is refused whole, with none of its bytes kept; with
    // failAfter 100 and 98 bytes held, a 3-byte write throws.
    if (failAfter >= 0 && bytes.size() + n > static_cast<size_t>(failAfter))
      throw VDStreamException("disk full");
    bytes.insert(bytes.end(), src, src + n);
  }
  const char* getName() override { return "memory"; }

  std::vector<uint8_t> bytes;
  int opened = 0;
  int closed = 0;
  // -1 turns the failure off.
  long failAfter = -1;
};

}  // namespace tstest
