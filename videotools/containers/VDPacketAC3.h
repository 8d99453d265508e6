#pragma once

#include <cstdint>

#include "videotools/core/VDPacket.h"

// One AC-3 sync frame: the five header bytes and the rest of the frame.
class VDPacketAC3 : public VDPacket {
 public:
  static constexpr int kHeaderSize = 5;

  VDPacketAC3() = default;
  VDPacketAC3(const VDPacketAC3&) = delete;
  VDPacketAC3& operator=(const VDPacketAC3&) = delete;
  ~VDPacketAC3() override;

  void init() override;
  int getPacketId() override { return -1; }

  // Decodes syncword, crc1, fscod and frmsizecod and sets `size` to the
  // frame's length in bytes. Throws on a bad syncword or a reserved code.
  void parseHeader(const unsigned char* bytes);
  int getSampleRate() const;
  double getFrameDuration() const;  // milliseconds
  int getData(unsigned char* destination) const;
  void setData(const unsigned char* bytes, int length);
  const unsigned char* getPayload() const { return payload; }

  // Bytes per sync frame for (frmsizecod, fscod); 0 for reserved codes.
  static int frameBytes(uint32_t frmsizecod, uint32_t fscod);

  uint32_t syncWord = 0;
  uint32_t crc1 = 0;
  uint32_t fscod = 0;
  uint32_t frmsizecod = 0;
  unsigned char header[kHeaderSize] = {};
  unsigned char* payload = nullptr;
  int32_t size = 0;
};
