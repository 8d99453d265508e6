#pragma once

#include <cstdint>

#include "videotools/containers/AtomQT.h"
#include "videotools/core/VDPacket.h"



// One atom as the reader met it: header values, file position and, for a
// type the reader knows, the parsed atom (owned).
class VDPacketQT : public VDPacket {
 public:
  VDPacketQT() { init(); }
  ~VDPacketQT() override;
  VDPacketQT(const VDPacketQT&) = delete;
  VDPacketQT& operator=(const VDPacketQT&) = delete;

  void init() override;

  uint64_t size;
  char type[5];
  uint32_t headerSize;
  uint64_t position;
  AtomQT* atom = nullptr;
};
