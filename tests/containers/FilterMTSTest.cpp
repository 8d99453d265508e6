// Tests: the transport-packet filter on source and plain packets, adaptation fields, lost sync, PES stamps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/containers/TsTestStreams.h"
#include "videotools/containers/PESPacket.h"
#include "videotools/containers/VDFilterMTS.h"
#include "videotools/containers/VDPacketMTS.h"
#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDException.h"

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

// A ring-buffered input small enough that packets lie across the ring's end.
class RingStream : public VDBufferedByteStream {
 public:
  explicit RingStream(Bytes bytes) : VDBufferedByteStream(1000), data(std::move(bytes)) {}
  int iReadBytes(int n, unsigned char* dst) override {
    const size_t give = std::min(static_cast<size_t>(n), data.size() - pos);
    std::copy_n(data.begin() + static_cast<long>(pos), give, dst);
    pos += give;
    return static_cast<int>(give);
  }
  void iOpen() override {
    pos = 0;
    refill();
  }
  void iClose() override {}
  bool iIsEOS() override { return pos >= data.size(); }
  unsigned long long getStreamLength() override { return data.size(); }
  void seekAbsolute(unsigned long long to) override {
    pos = std::min<size_t>(to, data.size());
    emptyRing(pos, pos >= data.size());
  }

  Bytes data;
  size_t pos = 0;
};

// Everything the filter makes of the input: each packet's fields and payload,
// the position after it, and the error that ends the reading, if any. With
// rewindAfter, the input goes back to its start once after that many packets.
std::string readAll(VDByteStream& in, int rewindAfter = -1) {
  VDFilterMTS filter(&in, nullptr);
  VDPacketMTS p;
  std::string out;
  int packets = 0;
  try {
    while (filter.getNextPacket(p)) {
      if (++packets == rewindAfter) in.seekAbsolute(0);
      out += std::to_string(p.packetNumber) + " " + std::to_string(p.copyPermission) + " " +
             std::to_string(p.arrivalTime) + " " + std::to_string(p.PID) + " " +
             std::to_string(p.syncByte) + std::to_string(p.transport_error_indicator) +
             std::to_string(p.payload_unit_start_indicator) + std::to_string(p.transport_priority) +
             std::to_string(p.transport_scrambling_control) + std::to_string(p.adaptationFieldPresent) +
             std::to_string(p.payloadPresent) + " cc" + std::to_string(p.continuity_counter) + " af" +
             std::to_string(p.adaptationFlags) + " pcr" + std::to_string(p.pcrBase) + " len" +
             std::to_string(p.getPayloadLength()) + " [";
      out.append(reinterpret_cast<const char*>(p.getPayload()), static_cast<size_t>(p.getPayloadLength()));
      out += "] @" + std::to_string(in.getStreamPos()) + "\n";
    }
  } catch (const VDException& e) {
    out += e.getText();
  }
  return out + " plain " + std::to_string(filter.isPlainPackets());
}

// Packets of several PIDs with every kind of adaptation field and payloads
// that differ byte by byte; 192-byte source packets unless plain.
Bytes mixedPackets(int count, bool plain) {
  const int fields[] = {-1, 0, 7, 183, 100, 1, 182};
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const int field = fields[i % 7];
    Bytes p = packet(0x1000 + static_cast<unsigned>(i % 3), field, field == 7 ? 90000ull * i + 1 : 0, i % 4 == 0);
    const size_t payloadAt = field < 0 ? 4 : 5 + static_cast<size_t>(field);
    for (size_t k = payloadAt; k < p.size(); ++k) p[k] = static_cast<uint8_t>(i * 37 + k);
    p[3] = static_cast<uint8_t>((p[3] & 0xF0) | (i & 0x0F));
    if (i % 5 == 2) p[1] |= 0xA0;  // error indicator and priority
    const Bytes whole = plain ? p : sourcePacket(p, 0x100000u * static_cast<uint32_t>(i) + 17, i % 4);
    out.insert(out.end(), whole.begin(), whole.end());
  }
  return out;
}

}  // namespace

// A packet read in place from the ring's one piece must come out exactly as
// the byte-wise reading makes it, also where a packet lies across the ring's
// end, near the end of the data, and in the malformed cases.
TEST(FilterMTSTest, RingInputReadsAsByteWiseInput) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"source packets", mixedPackets(40, false)},
      {"plain packets", mixedPackets(40, true)},
      // 0x47 opening the first arrival header: read as plain packets until the sync is lost.
      {"arrival header starting 0x47", concat({sourcePacket(packet(0x100), 0x07000000, 1), mixedPackets(8, false)})},
      {"field longer than the packet", concat({mixedPackets(6, true), packet(0x22, 190), mixedPackets(6, true)})},
      {"lost sync", [] {
         Bytes b = mixedPackets(12, false);
         b[7 * 192 + 4] = 0x48;
         return b;
       }()},
      {"empty", Bytes{}},
  };
  for (int cut : {1, 4, 7, 8, 9, 100, 191}) {
    Bytes b = mixedPackets(12, false);
    b.resize(b.size() - static_cast<size_t>(cut));
    cases.push_back({"source packets cut", b});
    Bytes p = mixedPackets(12, true);
    p.resize(p.size() - static_cast<size_t>(cut));
    cases.push_back({"plain packets cut", p});
  }
  for (const Case& c : cases) {
    for (int rewind : {-1, 9}) {
      MemoryStream byteWise(c.bytes);
      RingStream ring(c.bytes);
      ring.open();
      const std::string expected = readAll(byteWise, rewind);
      EXPECT_EQ(readAll(ring, rewind), expected) << c.name << " " << c.bytes.size() << " rewind " << rewind;
      if (c.bytes.size() > 1000) {
        EXPECT_NE(expected.find("len"), std::string::npos) << c.name;
      }
    }
  }
}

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
