#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "videotools/containers/MTSPacketGenPES.h"
#include "videotools/h264/VDPacketNALU.h"

class VDCodecDesc;
class VDFilterNALU;
class naluParameterSets;
class SliceOrder;

// H.264 access units from an Annex B stream, one frame per PES: one access
// unit for a frame picture, the two access units of a field pair. The clock
// counts fields for interlaced video and frames otherwise.
class MTSPacketGenVideo : public MTSPacketGenPES {
 public:
  static constexpr int kPID = 0x1011;
  // Frames read ahead at the start to learn how far pictures are shown
  // before their decoding position.
  static constexpr size_t kLookahead = 16;

  MTSPacketGenVideo(VDByteStream* input, VDCodecDesc& desc);
  ~MTSPacketGenVideo() override;

  int createPackets(MTSPacketList& list) override;
  int getPID() override { return kPID; }
  int nextPES(PESPacket& pes) override;

  std::unique_ptr<VDFilterNALU> reader;
  VDPacketNALU current;
  bool haveCurrent = false;
  std::unique_ptr<naluParameterSets> parameterSets;
  std::unique_ptr<SliceOrder> order;
  int fieldsPerFrame = 1;
  bool started = false;
  // Frames by which every presentation time stamp is pushed back, so that
  // no picture is shown before it is decoded (pyramids of B pictures).
  int reorderDelay = 0;
  int firstDelay = 0;

 private:
  // One PES worth of access units, assembled ahead of its turn.
  // Its bytes grow as units are placed and are kept for the next frame,
  // never zero-filled: only the first `size` of them hold anything.
  struct Frame {
    std::unique_ptr<unsigned char[]> bytes;
    uint64_t capacity = 0;
    uint32_t size = 0;
    int units = 0;
    int delay = 0;
  };
  bool assemble(Frame& frame);
  void placeCurrent(Frame& frame, uint32_t& position);

  std::deque<Frame> ahead;
  Frame spare;
};
