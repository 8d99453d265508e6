#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "videotools/core/VDContainerContext.h"
#include "videotools/core/VDPacket.h"

// One 188-byte transport packet with its decoded header and, for packets that
// were read from a file, the payload after the adaptation field.
class VDPacketMTS : public VDPacket {
 public:
  static constexpr int kPayloadSize = 184;

  VDPacketMTS() : payload() {}
  // For a packet whose payload is written next: the payload is left as it is.
  struct Unfilled {};
  explicit VDPacketMTS(Unfilled) {}

  // A demultiplexer makes one packet per 188 bytes and frees it on another
  // thread; recycling the blocks keeps the allocator out of the hot path.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);
  // Gives the heap back the freed blocks beyond a few thousand kept for the
  // next demultiplexer; each transport-stream demultiplexer calls it at its end.
  static void releaseSpareBlocks();

  void init() override {}
  // The PID, so that the multistream can route the packet to its stream.
  int getPacketId() override { return static_cast<int>(PID); }
  ~VDPacketMTS() override = default;
  VDContainerContext getContainerContext() override { return context; }
  VDContainerContext takeContainerContext() override { return std::move(context); }

  unsigned char* getPayload() { return payload; }
  int getPayloadLength() const { return payloadLength; }

  uint32_t packetNumber = 0;
  int32_t payloadLength = 0;
  uint32_t copyPermission = 0;
  uint32_t arrivalTime = 0;  // 27 MHz ticks, 30 bits
  uint8_t syncByte = 0;
  uint8_t transport_error_indicator = 0;
  uint8_t payload_unit_start_indicator = 0;
  uint8_t transport_priority = 0;
  uint32_t PID = 0;
  uint8_t transport_scrambling_control = 0;
  uint8_t adaptationFieldPresent = 0;
  uint8_t payloadPresent = 0;
  uint8_t continuity_counter = 0;
  unsigned char payload[kPayloadSize];
  uint64_t pcrBase = 0;  // 90 kHz ticks, 33 bits; 0 when the packet has none
  VDContainerContext context;
  uint8_t adaptationFlags = 0;
};
