// Tests: the transport-packet filter on source and plain packets, adaptation fields, lost sync, PES stamps.
#include <gtest/gtest.h>

#include <vector>

#include "support/containers/TsTestStreams.h"
#include "videotools/containers/PESPacket.h"
#include "videotools/containers/VDFilterMTS.h"
#include "videotools/containers/VDPacketMTS.h"

using tstest::MemoryStream;
using Bytes = std::vector<uint8_t>;

namespace {

// A transport packet of PID pid; adaptation: -1 none, else its length, with
// a PCR when pcr is non-zero.
Bytes packet(unsigned pid, int adaptation = -1, uint64_t pcr = 0, bool unitStart = false) {
  Bytes p(188, 0xAA);
  p[0] = 0x47;
  p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8));
  p[2] = static_cast<uint8_t>(pid);
  p[3] = static_cast<uint8_t>((adaptation >= 0 ? 0x30 : 0x10) | 5);
  if (adaptation >= 0) {
    p[4] = static_cast<uint8_t>(adaptation);
    if (adaptation > 0) {
      p[5] = pcr ? 0x10 : 0x00;
      if (pcr) {
        p[6] = static_cast<uint8_t>(pcr >> 25);
        p[7] = static_cast<uint8_t>(pcr >> 17);
        p[8] = static_cast<uint8_t>(pcr >> 9);
        p[9] = static_cast<uint8_t>(pcr >> 1);
        p[10] = static_cast<uint8_t>((pcr & 1) << 7 | 0x7E);
        p[11] = 0x00;
      }
    }
  }
  return p;
}

Bytes sourcePacket(const Bytes& p, uint32_t arrival, unsigned copy = 0) {
  uint32_t head = (copy << 30) | (arrival & 0x3FFFFFFF);
  Bytes s = {static_cast<uint8_t>(head >> 24), static_cast<uint8_t>(head >> 16),
             static_cast<uint8_t>(head >> 8), static_cast<uint8_t>(head)};
  s.insert(s.end(), p.begin(), p.end());
  return s;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(FilterMTSTest, SourcePacketsAndPlainPackets) {
  // 0x47 in a later arrival header does not switch a 192-byte file to 188.
  MemoryStream m2ts(concat({sourcePacket(packet(0x100), 1234, 1), sourcePacket(packet(0x1011), 0x07000005, 1)}));
  VDFilterMTS filter(&m2ts, nullptr);
  VDPacketMTS p;
  ASSERT_TRUE(filter.getNextPacket(p));
  EXPECT_EQ(p.packetNumber, 0u);
  EXPECT_EQ(p.copyPermission, 1u);
  EXPECT_EQ(p.arrivalTime, 1234u);
  EXPECT_EQ(p.PID, 0x100u);
  EXPECT_EQ(p.continuity_counter, 5);
  EXPECT_EQ(p.getPayloadLength(), 184);
  ASSERT_TRUE(filter.getNextPacket(p));
  EXPECT_EQ(p.packetNumber, 1u);
  EXPECT_EQ(p.PID, 0x1011u);
  EXPECT_EQ(p.arrivalTime, 0x07000005u);
  EXPECT_EQ(p.copyPermission, 1u);
  EXPECT_FALSE(filter.getNextPacket(p));
  EXPECT_FALSE(filter.isPlainPackets());

  MemoryStream ts(concat({packet(0x11), packet(0x12)}));
  VDFilterMTS plain(&ts, nullptr);
  ASSERT_TRUE(plain.getNextPacket(p));
  EXPECT_TRUE(plain.isPlainPackets());
  EXPECT_EQ(p.arrivalTime, 0u);
  EXPECT_EQ(p.PID, 0x11u);
  ASSERT_TRUE(plain.getNextPacket(p));
  EXPECT_EQ(p.PID, 0x12u);
  EXPECT_EQ(p.packetNumber, 1u);
}

TEST(FilterMTSTest, NumberingRestartsOnlyAtPositionZero) {
  MemoryStream in(concat({sourcePacket(packet(1), 1), sourcePacket(packet(2), 2), sourcePacket(packet(3), 3)}));
  VDFilterMTS filter(&in, nullptr);
  VDPacketMTS p;
  ASSERT_TRUE(filter.getNextPacket(p));
  ASSERT_TRUE(filter.getNextPacket(p));
  in.seekAbsolute(192);
  ASSERT_TRUE(filter.getNextPacket(p));
  EXPECT_EQ(p.packetNumber, 2u);
  EXPECT_EQ(p.PID, 2u);
  in.seekAbsolute(0);
  ASSERT_TRUE(filter.getNextPacket(p));
  EXPECT_EQ(p.packetNumber, 0u);
}

TEST(FilterMTSTest, AdaptationFieldsAndPcr) {
  const uint64_t pcr = (1ull << 32) + 123457;  // 33 bits
  MemoryStream in(concat({packet(0x1001, 183, pcr), packet(0x20, 0), packet(0x21, 7, 0), packet(0x22, 190)}));
  VDFilterMTS filter(&in, nullptr);
  VDPacketMTS p;
  ASSERT_TRUE(filter.getNextPacket(p));
  EXPECT_EQ(p.pcrBase, pcr);
  EXPECT_EQ(p.adaptationFlags, 0x10);
  EXPECT_EQ(p.getPayloadLength(), 0);
  ASSERT_TRUE(filter.getNextPacket(p));
  EXPECT_EQ(p.adaptationFlags, 0);
  EXPECT_EQ(p.pcrBase, 0u);
  EXPECT_EQ(p.getPayloadLength(), 183);
  ASSERT_TRUE(filter.getNextPacket(p));
  EXPECT_EQ(p.getPayloadLength(), 176);
  // A field longer than the packet eats into the next one: the sync is lost.
  ASSERT_TRUE(filter.getNextPacket(p));
  EXPECT_EQ(p.getPayloadLength(), 0);
}

TEST(FilterMTSTest, LostSyncAndShortTail) {
  Bytes bad = packet(0x30);
  bad[0] = 0x48;
  MemoryStream in(concat({packet(0x20), bad}));
  VDFilterMTS filter(&in, nullptr);
  VDPacketMTS p;
  ASSERT_TRUE(filter.getNextPacket(p));
  EXPECT_EQ(tstest::errorOf([&] { filter.getNextPacket(p); }), "Bad File Format: SYNC byte not found");

  // 181 bytes after the first four still give a (shortened) packet; 180 do not.
  for (int tail : {185, 184}) {
    Bytes bytes = concat({packet(0x20), packet(0x21)});
    bytes.resize(188 + tail);
    MemoryStream cut(bytes);
    VDFilterMTS f(&cut, nullptr);
    ASSERT_TRUE(f.getNextPacket(p));
    EXPECT_EQ(f.getNextPacket(p), tail == 185) << tail;
    if (tail == 185) {
      EXPECT_EQ(p.getPayloadLength(), 181);
    }
  }
  MemoryStream empty(Bytes{});
  VDFilterMTS f(&empty, nullptr);
  EXPECT_FALSE(f.getNextPacket(p));
}

TEST(FilterMTSTest, PesHeaderTimeStamps) {
  // PTS 0x1_2345_6789 (33 bits) and a DTS; the top bits are dropped.
  auto stamp = [](uint8_t prefix, uint64_t t) {
    return Bytes{static_cast<uint8_t>(prefix << 4 | ((t >> 29) & 0x0E) | 1),
                 static_cast<uint8_t>(t >> 22), static_cast<uint8_t>(((t >> 14) & 0xFE) | 1),
                 static_cast<uint8_t>(t >> 7), static_cast<uint8_t>(((t << 1) & 0xFE) | 1)};
  };
  const uint64_t pts = 0x123456789ull, dts = 0x23456700ull;
  Bytes h = {0, 0, 1, 0xE0, 0, 0, 0x84, 0xC0, 10};
  for (uint8_t b : stamp(3, pts)) h.push_back(b);
  for (uint8_t b : stamp(1, dts)) h.push_back(b);
  h.insert(h.end(), {0xAB, 0xCD});
  PESPacket pes(h.data(), static_cast<int>(h.size()));
  EXPECT_EQ(pes.packet_start_code_prefix, 1u);
  EXPECT_EQ(pes.stream_id, 0xE0u);
  EXPECT_EQ(pes.data_alignment_indicator, 1u);
  EXPECT_EQ(pes.PTS.value, static_cast<uint32_t>(pts & 0x3FFFFFFF));
  EXPECT_EQ(pes.DTS.value, static_cast<uint32_t>(dts & 0x3FFFFFFF));
  EXPECT_EQ(pes.payloadLength, 2);
  EXPECT_EQ(pes.payload[0], 0xAB);

  // Only the DTS flag: the DTS is filled, the PTS stays 0.
  Bytes d = {0, 0, 1, 0xC0, 0, 0, 0x80, 0x40, 5};
  for (uint8_t b : stamp(1, 90000)) d.push_back(b);
  PESPacket onlyDts(d.data(), static_cast<int>(d.size()));
  EXPECT_EQ(onlyDts.DTS.value, 90000u);
  EXPECT_EQ(onlyDts.PTS.value, 0u);
  EXPECT_EQ(onlyDts.payloadLength, 0);

  // A header that claims more than the bytes hold gives an empty payload.
  Bytes longHeader = {0, 0, 1, 0xC0, 0, 0, 0x80, 0x00, 50, 1, 2};
  PESPacket cut(longHeader.data(), static_cast<int>(longHeader.size()));
  EXPECT_EQ(cut.payloadLength, 0);
}

// Recycled packet blocks would hide a use after free from AddressSanitizer: its builds must take
// every packet from the heap, where a freed block is quarantined, while others reuse the block.
TEST(FilterMTSTest, PacketPoolStepsAsideForAddressSanitizer) {
#if defined(__SANITIZE_ADDRESS__)
  const bool sanitized = true;
#elif defined(__has_feature)
  const bool sanitized = __has_feature(address_sanitizer);
#else
  const bool sanitized = false;
#endif
  auto* first = new VDPacketMTS();
  void* freed = first;
  delete first;
  auto* second = new VDPacketMTS();
  EXPECT_EQ(static_cast<void*>(second) == freed, !sanitized);
  delete second;
}
