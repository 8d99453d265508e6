#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "videotools/core/VDBufferedByteStream.h"

// The fuzzer's bytes read the way the toolkit reads a file: through the ring buffer that lets the
// NAL reader step back over a start code, with seeks that empty the ring.
class FuzzByteStream : public VDBufferedByteStream {
 public:
  FuzzByteStream(const uint8_t* bytes, size_t size) : VDBufferedByteStream(4096), data(bytes), length(size) { open(); }
  ~FuzzByteStream() override { close(); }

  unsigned long long getStreamLength() override { return length; }
  void seekAbsolute(unsigned long long pos) override {
    position = pos < length ? pos : length;
    emptyRing(pos, pos >= length);
  }
  int iReadBytes(int n, unsigned char* dst) override {
    size_t take = n <= 0 ? 0 : (static_cast<size_t>(n) < length - position ? static_cast<size_t>(n) : length - position);
    if (take > 0) memcpy(dst, data + position, take);
    position += take;
    return static_cast<int>(take);
  }
  using VDBufferedByteStream::iReadBytes;
  void iOpen() override {
    position = 0;
    refill();
  }
  void iClose() override {}
  bool iIsEOS() override { return position >= length; }

 private:
  const uint8_t* data;
  size_t length;
  size_t position = 0;
};
