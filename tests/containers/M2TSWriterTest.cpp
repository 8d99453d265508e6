// Tests: the M2TS writer's tables, PCR packets, packet list, PES packetising and source packet headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/containers/MemoryByteStream.h"
#include "support/containers/TsTestSupport.h"
#include "videotools/containers/MTSPacketGenAudioAC3.h"
#include "videotools/containers/MTSPacketGenNonData.h"
#include "videotools/containers/MTSPacketGenPES.h"
#include "videotools/containers/MTSPacketList.h"
#include "videotools/containers/PESPacket.h"
#include "videotools/containers/VDFilterMTS.h"
#include "videotools/containers/VDPacketMTS.h"
#include "videotools/containers/VideoWriter.h"
#include "videotools/containers/mtsPAT.h"
#include "videotools/containers/mtsPMT.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDCRCFast.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/VDFilterNALU.h"
#include "support/TestMedia.h"

using Bytes = std::vector<uint8_t>;

namespace {

// A generator that only packetises the PES records a test gives it.
class FixedPES : public MTSPacketGenPES {
 public:
  FixedPES() : MTSPacketGenPES(nullptr, 25.0, 0) {}
  int createPackets(MTSPacketList&) override { return -1; }
  int getPID() override { return 0x1011; }
  int nextPES(PESPacket&) override { return -1; }
};

Bytes payloadOf(const VDPacketMTS& p) { return Bytes(p.payload, p.payload + VDPacketMTS::kPayloadSize); }

// The section of a table packet (from table_id to the CRC) passes the CRC.
bool sectionCRCHolds(const VDPacketMTS& p) {
  const int length = ((p.payload[2] & 0x0F) << 8) | p.payload[3];
  VDCRCFast crc;
  return crc.check(static_cast<unsigned>(3 + length), p.payload + 1);
}

VDVideoDesc videoDesc(int width, int height, double fps, bool interlaced) {
  VDVideoDesc d;
  d.codecId = 1;
  d.width = width;
  d.height = height;
  d.fps = fps;
  d.interlaced = interlaced;
  return d;
}

VDAudioDesc audioDesc(int codec, int channels, int rate, int bits, int bitRate) {
  VDAudioDesc d;
  d.codecId = codec;
  d.channels = static_cast<uint8_t>(channels);
  d.sampleRate = rate;
  d.bitsPerSample = static_cast<uint8_t>(bits);
  d.bitRate = bitRate;
  return d;
}

}  // namespace

TEST(M2TSTablesTest, PatBytesAndCrc) {
  MTSPacketGenNonData gen;
  std::unique_ptr<VDPacketMTS> pat(gen.makePAT(VDClockTime(11.0)));
  const Bytes expected = {0x00, 0x00, 0xB0, 0x11, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00,
                          0x01, 0xE1, 0x00, 0x00, 0x00, 0xE0, 0x1F};
  const Bytes got = payloadOf(*pat);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 17), expected);
  EXPECT_TRUE(sectionCRCHolds(*pat));
  for (size_t i = 21; i < got.size(); ++i) ASSERT_EQ(got[i], 0xFF) << i;
  EXPECT_EQ(pat->PID, 0u);
  EXPECT_EQ(pat->payload_unit_start_indicator, 1);
  EXPECT_EQ(pat->adaptationFieldPresent, 0);
  EXPECT_EQ(pat->payloadPresent, 1);
  EXPECT_EQ(pat->continuity_counter, 0);
  mtsPAT reader;
  reader.parse(*pat);
  EXPECT_EQ(reader.getProgramMapPID(), 0x100);
  EXPECT_EQ(reader.getSITPID(), 0x1F);
}

// The PMT announces what the descriptions say: HDMV codes for the video's
// format and rate, the AC-3 or LPCM parameters of the audio.
TEST(M2TSTablesTest, PmtDescribesTheStreams) {
  struct Case {
    const char* name;
    bool video, audio;
    VDVideoDesc v;
    VDAudioDesc a;
    unsigned format, rate, aspect, audioType, channels, sampleRate;
  };
  // Channel counts as the reader gives them: 3/2 codes count 5 (no LFE).
  const Case cases[] = {
      {"1080i 29.97 AC-3 5.1", true, true, videoDesc(1920, 1080, 30000.0 / 1001, true), audioDesc(2, 6, 48000, 16, 448000),
       4, 4, 3, 0x81, 5, 48000},
      {"720p 59.94 LPCM stereo", true, true, videoDesc(1280, 720, 60000.0 / 1001, false),
       audioDesc(4, 2, 48000, 16, 1536000), 5, 7, 3, 0x80, 2, 48000},
      {"1080p 25 AC-3 44.1 mono", true, true, videoDesc(1920, 1080, 25, false), audioDesc(2, 1, 44100, 16, 96000), 6, 3,
       3, 0x81, 1, 44100},
      {"576i 25 4:3 LPCM 5.1 96k", true, true, videoDesc(720, 576, 25, true), audioDesc(4, 6, 96000, 24, 0), 2, 3, 2,
       0x80, 5, 96000},
      {"video only 320x240 30", true, false, videoDesc(320, 240, 30, false), VDAudioDesc(), 3, 4, 2, 0, 0, 0},
      {"audio only, other codec", false, true, VDVideoDesc(), audioDesc(7, 2, 48000, 16, 0), 0, 0, 0, 0x80, 2, 48000},
      {"neither", false, false, VDVideoDesc(), VDAudioDesc(), 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MTSPacketGenNonData gen;
    VDVideoDesc v = c.v;
    VDAudioDesc a = c.a;
    if (c.video) gen.setVideo(0x1011, v);
    if (c.audio) gen.setAudio(0x1100, a);
    std::unique_ptr<VDPacketMTS> packet(gen.makePMT(VDClockTime(11.0)));
    EXPECT_TRUE(sectionCRCHolds(*packet));
    EXPECT_EQ(packet->PID, 0x100u);
    EXPECT_EQ(packet->continuity_counter, 0);
    mtsPMT pmt;
    pmt.parse(*packet);
    EXPECT_TRUE(pmt.hdmvRegistration);
    EXPECT_EQ(pmt.PCR_PID, 0x1001u);
    EXPECT_EQ(pmt.program_info_length, 12u);
    const int sectionLength = ((packet->payload[2] & 0x0F) << 8) | packet->payload[3];
    if (!c.video && !c.audio) {
      EXPECT_EQ(sectionLength, 9 + 12 + 4);
    }
    EXPECT_EQ(pmt.videoPID, c.video ? 0x1011u : 0u);
    if (c.video) {
      EXPECT_EQ(pmt.videoStreamType, 0x1Bu);
      EXPECT_EQ(pmt.video_format, c.format);
      EXPECT_EQ(pmt.frame_rate, c.rate);
      EXPECT_EQ(pmt.aspect_ratio, c.aspect);
    }
    EXPECT_EQ(pmt.audioPID, c.audio ? 0x1100u : 0u);
    if (c.audio) {
      EXPECT_EQ(pmt.audioStreamType, c.audioType);
      EXPECT_EQ(pmt.audioChannels, c.channels);
      EXPECT_EQ(pmt.audioSampleRate, c.sampleRate);
    }
  }
}

TEST(M2TSTablesTest, FrameRateCodeIsTheNearestHdmvRate) {
  const struct {
    double fps;
    unsigned code;
  } cases[] = {{23.976, 1}, {24000.0 / 1001, 1}, {24, 2}, {25, 3}, {29.97, 4}, {30, 4}, {50, 6},
               {59.94, 7},  {60, 7},             {0, 3}};
  for (const auto& c : cases) EXPECT_EQ(MTSPacketGenNonData::frameRateCode(c.fps), c.code) << c.fps;
}

TEST(M2TSTablesTest, PcrPacketHasOnlyTheAdaptationField) {
  MTSPacketGenNonData gen;
  VDClockTime clock(33.33);
  clock.value = 100;  // 3.0003 s
  std::unique_ptr<VDPacketMTS> pcr(gen.makePCR(clock));
  EXPECT_EQ(pcr->PID, 0x1001u);
  EXPECT_EQ(pcr->adaptationFieldPresent, 1);
  EXPECT_EQ(pcr->payloadPresent, 0);
  EXPECT_EQ(pcr->payload_unit_start_indicator, 0);
  const Bytes p = payloadOf(*pcr);
  EXPECT_EQ(p[0], 183);
  EXPECT_EQ(p[1], 0x10);
  const uint64_t base = (uint64_t(p[2]) << 25) | (p[3] << 17) | (p[4] << 9) | (p[5] << 1) | (p[6] >> 7);
  const unsigned extension = ((p[6] & 1) << 8) | p[7];
  const double seconds = 0.36 + 100 / 33.33;
  EXPECT_EQ(base, static_cast<uint64_t>(90000 * seconds));
  EXPECT_EQ(p[6] & 0x7E, 0x7E);
  EXPECT_LT(extension, 300u);
  for (size_t i = 8; i < p.size(); ++i) ASSERT_EQ(p[i], 0xFF);
  EXPECT_NEAR(pcr->arrivalTime, 100 / 33.33 * 27000000, 1.0);
}

TEST(M2TSTablesTest, TablesEveryEleventhAndPcrEveryThirtiethOfASecond) {
  MTSPacketGenNonData gen;
  MTSPacketList list;
  EXPECT_EQ(gen.createPackets(list), 3);
  while (gen.getClock()->getMs() < 1000.0) gen.createPackets(list);
  int pat = 0, pmt = 0, pcr = 0;
  double last = -1;
  while (!list.isEmpty()) {
    EXPECT_GE(list.frontTime(), last);
    last = list.frontTime();
    const uint32_t pid = list.front()->PID;
    pat += pid == 0;
    pmt += pid == 0x100;
    pcr += pid == 0x1001;
    list.popFront();
  }
  EXPECT_EQ(pat, 11);
  EXPECT_EQ(pmt, 11);
  EXPECT_EQ(pcr, 34);  // at 0, 30.003, ... 990.099 ms
}

TEST(M2TSListTest, KeepsTimeOrderAndArrivalOrderOfEqualTimes) {
  MTSPacketList list;
  const double times[] = {5, 1, 3, 3, 0, 3};
  for (int i = 0; i < 6; ++i) {
    auto* p = new VDPacketMTS();
    p->PID = static_cast<uint32_t>(i);
    list.add(times[i], p);
  }
  std::vector<uint32_t> order;
  while (!list.isEmpty()) {
    order.push_back(list.front()->PID);
    list.popFront();
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 1, 2, 3, 5, 0}));
}

namespace {

// Fills a source packet slot with bytes that tell whose it is.
void markSlot(unsigned char* slot, uint32_t id) {
  for (int i = 0; i < MTSPacketList::kSlotSize; ++i) slot[i] = static_cast<unsigned char>(id * 31 + static_cast<uint32_t>(i));
}

// The id of the list's first packet: an object's PID, or the id its slot's
// bytes tell when they are all still as they were written.
uint32_t frontId(const MTSPacketList& list) {
  if (VDPacketMTS* p = list.front()) return p->PID;
  const unsigned char* slot = list.frontSourcePacket();
  const uint32_t id = static_cast<uint32_t>(slot[0]) * 223u % 256u;  // 31 * 223 = 1 mod 256
  for (int i = 0; i < MTSPacketList::kSlotSize; ++i)
    if (slot[i] != static_cast<unsigned char>(id * 31 + static_cast<uint32_t>(i))) return 0xFFFFFFFFu;
  return id;
}

}  // namespace

// Long runs as the writer makes them: packets (objects and source packets
// in reused slots, mixed) added mostly at the end, some among later ones,
// while the front is written away; the order is that of a stable sort by
// time throughout, and no slot is handed out twice.
TEST(M2TSListTest, LongRunsKeepTheOrderOfAStableSort) {
  MTSPacketList list;
  std::vector<std::pair<double, uint32_t>> model;  // what is in the list, in order
  std::mt19937 rng(46);
  uint32_t next = 0;
  double clock = 0;
  for (int step = 0; step < 20000; ++step) {
    const int adds = static_cast<int>(rng() % 4);
    for (int a = 0; a < adds; ++a) {
      // Now and then a time among the later entries, or one equal to another.
      const double t = rng() % 5 == 0 ? clock + static_cast<double>(rng() % 40) : clock + 40 + static_cast<double>(step % 7);
      const uint32_t id = next++ % 256;
      if (rng() % 2 == 0) {
        auto* p = new VDPacketMTS();
        p->PID = id;
        list.add(t, p);
      } else {
        markSlot(list.addSourcePacket(t, id), id);
      }
      const auto at = std::upper_bound(model.begin(), model.end(), t,
                                       [](double v, const std::pair<double, uint32_t>& e) { return v < e.first; });
      model.insert(at, {t, id});
    }
    for (int pops = static_cast<int>(rng() % 4); pops > 0 && !list.isEmpty(); --pops) {
      ASSERT_EQ(frontId(list), model.front().second) << step;
      ASSERT_EQ(list.frontTime(), model.front().first) << step;
      list.popFront();
      model.erase(model.begin());
    }
    ASSERT_EQ(list.size(), model.size()) << step;
    clock += 1;
  }
  // Far more than one chunk of slots at once, then emptied.
  for (uint32_t i = 0; i < 3000; ++i) markSlot(list.addSourcePacket(clock + 100, i % 256), i % 256);
  for (uint32_t i = 0; i < 3000; ++i) model.push_back({clock + 100, i % 256});
  while (!list.isEmpty()) {
    ASSERT_EQ(frontId(list), model.front().second);
    list.popFront();
    model.erase(model.begin());
  }
}

TEST(M2TSPESTest, HeaderLayoutWithPtsAndDts) {
  FixedPES gen;
  PESPacket pes;
  pes.packet_start_code_prefix = 1;
  pes.stream_id = 0xE0;
  pes.PES_packet_length = 70000;  // too long for the field: written as 0
  pes.DTS_flag = 1;
  pes.PES_header_data_length = 10;
  pes.PTS.value = 0xDEADBEEFu;
  pes.DTS.value = 180000;
  unsigned char out[32];
  ASSERT_EQ(gen.writePESHeader(pes, out), 19);
  PESPacket back(out, 19);
  EXPECT_EQ(back.packet_start_code_prefix, 1u);
  EXPECT_EQ(back.stream_id, 0xE0u);
  EXPECT_EQ(back.PES_packet_length, 0u);
  EXPECT_EQ(back.data_alignment_indicator, 1u);
  EXPECT_EQ(back.original_or_copy, 1u);
  EXPECT_EQ(back.PTS_flag, 1u);
  EXPECT_EQ(back.DTS_flag, 1u);
  EXPECT_EQ(back.PES_header_data_length, 10u);
  EXPECT_EQ(out[6], 0x85);  // '10', alignment, original
  EXPECT_EQ(out[7], 0xC0);
  // '0011', PTS[32..30], marker ... ; the top bits carry bits 31..30.
  EXPECT_EQ(out[9], 0x30 | ((0xDEADBEEFu >> 29) & 0x0E) | 1);
  EXPECT_EQ(out[11] & 1, 1);
  EXPECT_EQ(out[13] & 1, 1);
  EXPECT_EQ(back.PTS.value, 0xDEADBEEFu & 0x3FFFFFFFu);
  EXPECT_EQ(out[14] >> 4, 1);
  EXPECT_EQ(back.DTS.value, 180000u);
  pes.DTS_flag = 0;
  pes.PES_header_data_length = 5;
  pes.PES_packet_length = 400;
  EXPECT_EQ(gen.writePESHeader(pes, out), 14);
  EXPECT_EQ(out[4], 1);
  EXPECT_EQ(out[5], 144);
  EXPECT_EQ(out[9] >> 4, 2);
}

// Stuffing goes into an adaptation field in front of the PES bytes; the
// continuity counter runs modulo 16 from packet to packet.
TEST(M2TSPESTest, PacketiseStuffsTheLastPacketAndCountsContinuity) {
  const struct {
    int payload;
    int packets;
    int lastStuffing;
  } cases[] = {{183 - 14, 1, 1}, {182 - 14, 1, 2}, {184 - 14, 1, 0}, {1, 1, 183 - 14},
               {184 - 14 + 1, 2, 183}, {184 - 14 + 184 * 20 + 5, 22, 179}};
  FixedPES gen;
  int counter = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    Bytes data(static_cast<size_t>(c.payload));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    PESPacket pes;
    pes.packet_start_code_prefix = 1;
    pes.stream_id = 0xBD;
    pes.PES_packet_length = static_cast<uint32_t>(c.payload + 8);
    pes.PES_header_data_length = 5;
    pes.setData(data.data(), c.payload, false);
    MTSPacketList list;
    VDClockTime packetClock(1000.0);
    packetClock.value = 7;
    ASSERT_EQ(gen.packetise(pes, list, packetClock), c.packets);
    Bytes back;
    int n = 0;
    while (!list.isEmpty()) {
      ASSERT_EQ(list.front(), nullptr);
      const unsigned char* s = list.frontSourcePacket();
      const unsigned char* p = s + 8;  // the payload
      EXPECT_EQ(list.frontTime(), 7.0 + n);
      const uint32_t header = (uint32_t(s[0]) << 24) | (s[1] << 16) | (s[2] << 8) | s[3];
      EXPECT_EQ(header, static_cast<uint32_t>((7 + n) * 27000 + 2000));
      EXPECT_EQ(s[4], 0x47);
      EXPECT_EQ(s[7] & 0x0F, counter % 16);
      EXPECT_EQ(s[7] & 0xD0, 0x10);  // not scrambled, payload present
      EXPECT_EQ(s[5] >> 6, n == 0 ? 1 : 0);  // unit start
      EXPECT_EQ(((s[5] & 0x1F) << 8) | s[6], 0x1011);
      int start = 0;
      if (s[7] & 0x20) {
        start = p[0] + 1;
        if (start >= 2) {
          EXPECT_EQ(p[1], 0);
        }
        for (int i = 2; i < start; ++i) EXPECT_EQ(p[i], 0xFF);
      }
      if (n + 1 == c.packets) {
        EXPECT_EQ(start, c.lastStuffing);
      }
      if (n == 0) {
        EXPECT_EQ(p[start + 3], 0xBD);
        start += 14;
      }
      back.insert(back.end(), p + start, p + VDPacketMTS::kPayloadSize);
      list.popFront();
      ++n;
      ++counter;
    }
    EXPECT_EQ(back, data);
  }
}

// The header stores (arrival + 2000) modulo 2^30 with copy permission 0.
TEST(M2TSWriterTest, SourcePacketHeaderWrapsAtThirtyBits) {
  const struct {
    double ms;
    uint32_t header;
  } cases[] = {{0, 2000}, {1, 29000}, {159000.0, uint32_t((159000ull * 27000 + 2000) & 0x3FFFFFFF)},
               {39.7, uint32_t((uint64_t(39.7 * 27000) + 2000) & 0x3FFFFFFF)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    VDPacketMTS p;
    p.PID = 0x1FFF;
    p.payloadPresent = 1;
    p.continuity_counter = 9;
    p.payloadLength = 184;
    p.arrivalTime = MTSPacketGen::arrivalTimeOf(c.ms);
    std::string path = testmedia::tempDir("m2ts-header") + "/one.m2ts";
    struct Out : VDByteStreamOut {
      void open() override {}
      void close() override {}
      void writeByte(unsigned char b) override { bytes.push_back(b); }
      void writeBytes(int n, const unsigned char* d) override { bytes.insert(bytes.end(), d, d + n); }
      const char* getName() override { return "mem"; }
      Bytes bytes;
    } out;
    VideoWriter writer(path.c_str());
    writer.writePacket(&p, &out);
    ASSERT_EQ(out.bytes.size(), 192u);
    const uint32_t header = (uint32_t(out.bytes[0]) << 24) | (out.bytes[1] << 16) | (out.bytes[2] << 8) | out.bytes[3];
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(Bytes(out.bytes.begin() + 4, out.bytes.begin() + 8), (Bytes{0x47, 0x1F, 0xFF, 0x19}));
  }
}

TEST(M2TSWriterTest, WriterWithoutStreamsWritesAnEmptyFile) {
  const std::string path = testmedia::tempDir("m2ts-empty") + "/empty.m2ts";
  VideoWriter writer(path.c_str());
  writer.write();
  EXPECT_EQ(writer.getPacketCount(), 0u);
  EXPECT_TRUE(testmedia::readFile(path).empty());
  VideoWriter bad("/nonexistent-folder/x.m2ts");
  EXPECT_EQ(tstest::errorOf([&] { bad.write(); }), "Can't open file for writing");
}

TEST(M2TSWriterTest, UserAbortEndsTheFileWithoutNullPackets) {
  const std::string folder = testmedia::tempDir("m2ts-abort");
  const std::string path = folder + "/abort.m2ts";
  VDStringLogger logger(10000);
  logger.setUserAbort(true);
  VideoWriter writer(path.c_str());
  writer.setLogger(&logger);
  VDAudioDesc lpcm = audioDesc(4, 2, 48000, 16, 0);
  MemoryByteStream none(Bytes{});
  writer.addStream(&none, lpcm);
  writer.write();
  EXPECT_EQ(writer.getPacketCount(), 0u);
  EXPECT_NE(std::string(logger.getString()).find("User Abort called, finishing ..."), std::string::npos);
  std::filesystem::remove_all(folder);
}

// A slice far larger than the first buffers, whose bytes all need their
// emulation prevention put back (escaped zeros grow by half), comes out whole;
// the last access unit, which no delimiter follows, is written too.
TEST(M2TSWriterTest, HugeAccessUnitAndLastAccessUnitAreWrittenWhole) {
  const Bytes clip = testmedia::readFile(testmedia::path("h264/cavlc_ip_320x240.264"));
  // SPS, PPS, SEI and the first slice of the clip: cut at the fifth start code.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < clip.size() && starts.size() < 5; ++i)
    if (clip[i] == 0 && clip[i + 1] == 0 && clip[i + 2] == 1) starts.push_back(i);
  ASSERT_EQ(starts.size(), 5u);
  Bytes stream(clip.begin(), clip.begin() + static_cast<long>(starts[4]) - 1);
  if (stream.back() == 0) stream.pop_back();
  for (int i = 0; i < 400000; ++i) stream.insert(stream.end(), {0x00, 0x00, 0x03});
  stream.push_back(0x80);
  Bytes twice = stream;
  twice.insert(twice.end(), stream.begin(), stream.end());

  const std::string folder = testmedia::tempDir("m2ts-huge");
  const std::string in = folder + "/in.264", out = folder + "/out.m2ts";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(twice.data()), static_cast<long>(twice.size()));
  {
    VDFileStream video(in.c_str(), false);
    video.open();
    VideoWriter writer(out.c_str());
    VDVideoDesc desc = videoDesc(320, 240, 25, false);
    writer.addStream(&video, desc);
    writer.write();
    EXPECT_EQ(writer.getPacketCount() % 32, 0u);
  }
  // The video PES payloads, reassembled, hold both pictures' bytes.
  VDFileStream file(out.c_str(), false);
  file.open();
  VDFilterMTS reader(&file, nullptr);
  VDPacketMTS p;
  Bytes es;
  int pictures = 0;
  while (reader.getNextPacket(p)) {
    if (p.PID != 0x1011) continue;
    const unsigned char* data = p.getPayload();
    int length = p.getPayloadLength();
    if (p.payload_unit_start_indicator) {
      PESPacket pes(data, length);
      data = pes.payload;
      length = pes.payloadLength;
      ++pictures;
    }
    es.insert(es.end(), data, data + length);
  }
  EXPECT_EQ(pictures, 2);
  // The same NAL units (after emulation prevention) as went in, plus the
  // delimiters the reader adds.
  const std::string back = folder + "/back.264";
  std::ofstream(back, std::ios::binary).write(reinterpret_cast<const char*>(es.data()), static_cast<long>(es.size()));
  auto units = [](const std::string& path) {
    VDFileStream s(path.c_str(), false);
    s.open();
    VDFilterNALU nals(&s, 0);
    VDPacketNALU unit;
    std::vector<Bytes> all;
    while (nals.getNextPacket(unit))
      if (unit.nal_unit_type != 9) all.emplace_back(unit.data, unit.data + unit.length);
    return all;
  };
  const std::vector<Bytes> written = units(back);
  ASSERT_EQ(written.size(), 8u);  // SPS, PPS, SEI, slice, twice
  EXPECT_GT(written[3].size(), 800000u);
  EXPECT_TRUE(written == units(in));
  EXPECT_GT(es.size(), 2 * 1200000u);
  std::filesystem::remove_all(folder);
}

// A slow or damaged frame rate: the stretch between two pictures is not
// filled with tables and clock references beyond a second; a rate no camera
// records counts as unknown (25 a second).
TEST(M2TSWriterTest, LongGapsBetweenPicturesAreNotPaddedWithTables) {
  const std::string in = testmedia::path("h264/cavlc_ip_320x240.264");  // 20 pictures
  const std::string folder = testmedia::tempDir("m2ts-gaps");
  struct Count {
    int video = 0, tables = 0;
    double lastPcrSeconds = 0;
  };
  auto write = [&](double fps) {
    const std::string out = folder + "/out.m2ts";
    {
      VDFileStream video(in.c_str(), false);
      video.open();
      VideoWriter writer(out.c_str());
      VDVideoDesc desc = videoDesc(320, 240, fps, false);
      writer.addStream(&video, desc);
      writer.write();
    }
    VDFileStream file(out.c_str(), false);
    file.open();
    VDFilterMTS reader(&file, nullptr);
    VDPacketMTS p;
    Count c;
    while (reader.getNextPacket(p)) {
      c.video += p.PID == 0x1011;
      c.tables += p.PID == 0 || p.PID == 0x100 || p.PID == 0x1001;
      if (p.PID == 0x1001) c.lastPcrSeconds = static_cast<double>(p.pcrBase) / 90000.0 - 0.36;
    }
    return c;
  };
  const Count normal = write(25);
  EXPECT_NEAR(normal.lastPcrSeconds, 0.8, 0.2);
  EXPECT_LT(normal.tables, 60);
  // One picture every 5 s: the clock still spans the clip, but at most 18
  // tables and references follow each picture.
  const Count slow = write(0.2);
  EXPECT_EQ(slow.video, normal.video);
  EXPECT_GT(slow.lastPcrSeconds, 90);
  EXPECT_LE(slow.tables, 18 * 21);
  // Five pictures a second: the tables as often as ever.
  const Count five = write(5);
  EXPECT_GT(five.lastPcrSeconds, 3.7);
  EXPECT_GE(five.tables, 55.3 * five.lastPcrSeconds - 3);
  for (double damaged : {1e-7, 0.0, -3.0, 1e9}) {
    SCOPED_TRACE(damaged);
    const Count c = write(damaged);
    EXPECT_EQ(c.video, normal.video);
    EXPECT_EQ(c.tables, normal.tables);
  }
  std::filesystem::remove_all(folder);
}
