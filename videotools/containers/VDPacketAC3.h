#pragma once

#include <cstdint>

#include "videotools/containers/VDHeaderedPacket.h"

// One AC-3 sync frame: the five header bytes and the rest of the frame. The
// header decodes into the fields below; `size` is the frame's length once
// the header is parsed, the payload's once the frame is read.
class VDPacketAC3 : public VDHeaderedPacket<5> {
 public:
  VDPacketAC3() = default;

  void init() override;
  int getPacketId() override { return -1; }

  // Decodes syncword, crc1, fscod and frmsizecod and sets `size` to the
  // frame's length in bytes. Throws on a bad syncword or a reserved code.
  void parseHeader(const unsigned char* bytes);
  int getSampleRate() const;
  double getFrameDuration() const;  // milliseconds
  // Channels the frame carries, from acmod and lfeon of its bit stream
  // information (mono 1, 5.1 6); 0 while no payload is read.
  int getChannelCount() const;

  // Bytes per sync frame for (frmsizecod, fscod); 0 for reserved codes.
  static int frameBytes(uint32_t frmsizecod, uint32_t fscod);

  uint32_t syncWord = 0;
  uint32_t crc1 = 0;
  uint32_t fscod = 0;
  uint32_t frmsizecod = 0;
};
