#pragma once

#include <cstdint>

#include "videotools/containers/VDPacketMTS.h"
#include "videotools/core/VDFilter.h"

// Reads transport packets from a byte stream: 192-byte source packets (4-byte
// arrival header), or plain 188-byte packets when the data starts with 0x47.
class VDBufferedByteStream;

class VDFilterMTS : public VDFilter {
 public:
  VDFilterMTS(VDByteStream* input, VDLogger* logger);
  ~VDFilterMTS() override = default;

  // False at the end of the data, also for a last packet too short to hold a
  // header and most of its payload. Throws on a lost sync byte.
  bool getNextPacket(VDPacketMTS& packet);

  bool isPlainPackets() const { return plainPackets; }
  int packetSize() const { return plainPackets ? 188 : 192; }

 private:
  bool takeWhole(VDPacketMTS& packet);

  VDBufferedByteStream* buffered;  // the source, when it is one
  bool plainPackets = false;
  uint32_t packetCounter = 0;
};
