#pragma once

#include "videotools/containers/MTSPacketGenPES.h"

class VDCodecDesc;

// Audio frames, one per PES, each PES spread over its frame's duration. The
// clock counts frames at the stream's exact frame rate.
class MTSPacketGenAudio : public MTSPacketGenPES {
 public:
  static constexpr int kPID = 0x1100;

  MTSPacketGenAudio(VDByteStream* input, double framesPerSecond);
  ~MTSPacketGenAudio() override = default;

  int createPackets(MTSPacketList& list) override;
  int getPID() override { return kPID; }
  int nextPES(PESPacket& pes) override;

  virtual double getFrameRate(VDCodecDesc& desc) = 0;
  // The next whole frame in the buffer; null at the end of the stream.
  virtual unsigned char* nextPayload(unsigned& length, unsigned& frames) = 0;
  virtual int getStreamId() = 0;

  double frameRate;
};
