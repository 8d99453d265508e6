// Tests: context equality, copies and ownership, and the basic container's shared value.
#include <gtest/gtest.h>

#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDContainerContext.h"
#include "videotools/core/VDMTSContext.h"
#include "videotools/core/VDPacket.h"

namespace {

// A second payload type, to tell types apart.
class OtherContext : public VDContainerContextData {
 public:
  // equals always answers true, so any mismatch with an MTS context must come from the type
  // comparison.
  int getType() const override { return 9; }
  bool equals(const VDContainerContextData&) const override { return true; }
  VDContainerContextData* clone() const override { return new OtherContext; }
};

class PlainPacket : public VDPacket {
 public:
  void init() override {}
};

}  // namespace

TEST(VDContainerContext, EqualityCopiesAndOwnership) {
  VDContainerContext a, b;
  EXPECT_EQ(a.getType(), 0);
  EXPECT_TRUE(a == b);

  // Assigning a concrete context makes the payload's type visible through the wrapper, here type
  // 1.
  a = VDMTSContext(1000ull, 7u);
  EXPECT_EQ(a.getType(), 1);
  EXPECT_FALSE(a == b);
  // Comparing in both orders checks that an empty context never matches a filled one.
  EXPECT_FALSE(b == a);

  b = VDMTSContext(5ull, 7u);  // same tag, other time: the same PES packet
  EXPECT_TRUE(a == b);
  b = VDMTSContext(1000ull, 8u);
  EXPECT_FALSE(a == b);

  VDContainerContext other;
  other = OtherContext();
  EXPECT_FALSE(a == other);

  // The copy must keep its own payload after the original is deleted.
  VDContainerContext* original = new VDContainerContext(a);
  VDContainerContext copy(*original);
  delete original;
  ASSERT_EQ(copy.getType(), 1);
  auto* data = static_cast<const VDMTSContext*>(copy.getData());
  EXPECT_EQ(data->time, 1000u);
  EXPECT_EQ(data->tag, 7u);

  copy = copy;  // self-assignment keeps the payload
  EXPECT_EQ(copy.getType(), 1);
  VDContainerContext moved(std::move(copy));
  EXPECT_EQ(moved.getType(), 1);
  // clear drops the payload, returning to type 0 and equality with a default context.
  moved.clear();
  EXPECT_EQ(moved.getType(), 0);
  EXPECT_TRUE(moved == VDContainerContext());

  VDClockTime clock(25.0);
  clock.value = 50;
  // 50 units at 25 per second is 2 s, stored as 180000 at 90 kHz.
  VDMTSContext fromClock(clock, 3);
  EXPECT_EQ(fromClock.time, 180000u);
  EXPECT_EQ(fromClock.tag, 3u);
}

TEST(VDContainerBasic, DefaultsAndSharedValue) {
  VDContainerBasic c;
  EXPECT_EQ(c.getContainerType(), 5);
  EXPECT_TRUE(c.h264_usesStartCode());
  EXPECT_EQ(c.h264_naluSizeLength(), 0);
  EXPECT_FALSE(c.h264_hasExternalParameterSets());
  EXPECT_EQ(c.h264_getExternalSPS(), nullptr);
  EXPECT_EQ(c.h264_getExternalPPS(), nullptr);
  EXPECT_EQ(c.getHeaderSize("wave"), 0);
  unsigned char buf[4];
  EXPECT_EQ(c.getHeader("wave", buf, sizeof buf), 0);

  // exchangeValue returns the previous value. The index does not select a separate slot: the 9 set
  // under 3 comes back through 1.
  EXPECT_EQ(c.exchangeValue(0, 7), 0);
  EXPECT_EQ(c.getValue(0), 7);
  c.setValue(3, 9);
  EXPECT_EQ(c.exchangeValue(1, 2), 9);

  c.videoDesc.width = 1920;
  c.audioDesc.sampleRate = 48000;
  VDVideoDesc v;
  VDAudioDesc a;
  c.video_getInfo(v);
  c.audio_getInfo(a);
  EXPECT_EQ(v.width, 1920);
  EXPECT_EQ(a.sampleRate, 48000);

  PlainPacket p;
  // A packet starts with id -1 and an empty context.
  EXPECT_EQ(p.getPacketId(), -1);
  EXPECT_EQ(p.getContainerContext().getType(), 0);
}
