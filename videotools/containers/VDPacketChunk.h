#pragma once

#include <cstdint>

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDPacket.h"

// Up to 500 bytes of one media chunk, tagged with its track.
class VDPacketChunk : public VDPacket {
 public:
  static constexpr int kMaxSize = 500;

  VDPacketChunk(uint64_t offset, uint64_t size, uint32_t trackId) : offset(offset), size(size), trackId(trackId) {}
  ~VDPacketChunk() override { delete[] data; }
  VDPacketChunk(const VDPacketChunk&) = delete;
  VDPacketChunk& operator=(const VDPacketChunk&) = delete;

  void init() override {
    delete[] data;
    data = nullptr;
  }
  int getPacketId() override { return static_cast<int>(trackId); }
  // Reads the packet's bytes from the input; returns the count read.
  int load(VDByteStream* input);

  uint64_t offset;
  uint64_t size;
  uint32_t trackId;
  unsigned char* data = nullptr;
};
