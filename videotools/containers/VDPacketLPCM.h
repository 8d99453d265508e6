#pragma once

#include <cstdint>

#include "videotools/core/VDPacket.h"

// One HDMV LPCM block: a 4-byte header and big-endian PCM samples.
class VDPacketLPCM : public VDPacket {
 public:
  static constexpr int kHeaderSize = 4;

  VDPacketLPCM() = default;
  VDPacketLPCM(const VDPacketLPCM&) = delete;
  VDPacketLPCM& operator=(const VDPacketLPCM&) = delete;
  ~VDPacketLPCM() override;

  void init() override;
  int getPacketId() override { return -1; }

  // Decodes the header; throws "Bad LPCM header" for a reserved rate, sample
  // width or channel assignment. Returns the payload size it announces.
  int parseHeader(const unsigned char* bytes);
  uint32_t getSampleRate() const { return sampleRate; }
  int getData(unsigned char* destination) const;
  void setData(const unsigned char* bytes, int length);

  static uint32_t channelsOfAssignment(uint32_t assignment);

  uint32_t bits = 0;
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t frameCount = 0;
  unsigned char header[kHeaderSize] = {};
  unsigned char* payload = nullptr;
  int32_t size = 0;
};
