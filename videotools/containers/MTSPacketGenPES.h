#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "videotools/containers/MTSPacketGen.h"
#include "videotools/core/VDClockTime.h"

class PESPacket;
class VDByteStream;

// An elementary stream cut into PES packets, each PES cut into transport
// packets spread over the PES's duration. The clock counts the stream's
// units (frames, fields or audio frames).
class MTSPacketGenPES : public MTSPacketGen {
 public:
  static constexpr int kMaxHeaderSize = 19;

  MTSPacketGenPES(VDByteStream* input, double unitsPerSecond, uint32_t bufferSize);
  ~MTSPacketGenPES() override = default;

  bool isDataStream() override { return true; }
  VDClockTime* getClock() override { return active ? clock.get() : nullptr; }
  virtual int getPID() = 0;
  // Fills the record with the next PES; returns the clock ticks it covers,
  // or -1 at the end of the stream.
  virtual int nextPES(PESPacket& pes) = 0;

  // The header fields every stream sets alike: aligned, original, with a PTS.
  static void startPES(PESPacket& pes, int streamId);
  int writePESHeader(PESPacket& pes, unsigned char* destination);
  int packetise(PESPacket& pes, MTSPacketList& list, VDClockTime& packetClock);
  void ensureBuffer(uint32_t size);

  // 90 kHz time stamp of a clock's time plus (or minus) ticks of that
  // clock, 2 seconds ahead of the packets' arrival (rounded, so that frame
  // durations of whole 90 kHz ticks stay exact).
  static uint32_t stampOf(const VDClockTime& clock, int extraTicks);

  std::unique_ptr<VDClockTime> clock;
  VDByteStream* input;
  bool active = true;
  std::vector<unsigned char> buffer;
  uint8_t continuityCounter = 0;
};
