// Tests: NAL unit splitting, emulation prevention, delimiters and out-of-band sets, against the oracles.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "support/h264/H264TestUtil.h"
#include "support/TestMedia.h"
#include "support/core/StreamTestSupport.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/ZeroPairScan.h"
#include "support/ThrownText.h"

using testsupport::thrownText;

using Bytes = std::vector<uint8_t>;
using h264test::MemoryByteStream;

namespace {

Bytes bytesOf(const VDPacketNALU& p) { return Bytes(p.data, p.data + p.length); }

TEST(NalReader, SplitsStartCodeStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<Bytes> units;
    std::vector<int> startCodes;
  } cases[] = {
      {"3- and 4-byte start codes", {0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB}, {{0x67, 0xAA}, {0x68, 0xBB}}, {3, 4}},
      {"leading zeros", {0, 0, 0, 0, 0, 1, 0x09, 0x10}, {{0x09, 0x10}}, {4}},
      {"zero before a 4-byte start code stays", {0, 0, 1, 0x06, 0x05, 0, 0, 0, 0, 1, 0x0C}, {{0x06, 0x05, 0}, {0x0C}}, {3, 4}},
      {"emulation prevention removed", {0, 0, 1, 0x06, 0, 0, 3, 1, 0, 0, 3, 3, 0, 0, 3}, {{0x06, 0, 0, 1, 0, 0, 3, 0, 0}}, {3}},
      {"empty unit skipped", {0, 0, 1, 0, 0, 1, 0x0B}, {{0x0B}}, {3}},
  };
  for (const auto& c : cases) {
    MemoryByteStream stream(c.stream);
    VDFilterNALU reader(&stream, 0);
    VDPacketNALU p;
    std::vector<Bytes> got;
    std::vector<int> codes;
    while (reader.GetAnnexbNALU(p)) {
      got.push_back(bytesOf(p));
      codes.push_back(p.startCodeLength);
    }
    EXPECT_EQ(got, c.units) << c.what;
    EXPECT_EQ(codes, c.startCodes) << c.what;
  }
}

TEST(NalReader, RefusesStreamsWithoutStartCodesAndOversizedUnits) {
  struct Case {
    Bytes stream;
    int sizeLength;
    const char* error;
  } cases[] = {
      {{0x12, 0, 0, 1, 0x09}, 0, "GetAnnexbNALU: no Start Code at the begin of the NALU"},
      {{0, 1, 0x09}, 0, "GetAnnexbNALU: no Start Code at the begin of the NALU, return -1\n"},
      {{0, 0, 1}, 0, "GetAnnexbNALU can't read start code"},
      {{0, 0, 0}, 0, "GetAnnexbNALU can't read start code"},
      {{0x7F, 0xFF, 0xFF, 0xFF, 0x65}, 4, "NAL unit too large"},
  };
  for (const auto& c : cases) {
    MemoryByteStream stream(c.stream);
    VDFilterNALU reader(&stream, c.sizeLength);
    VDPacketNALU p;
    EXPECT_EQ(thrownText([&] { reader.getNextPacket(p); }), c.error);
  }
  Bytes huge(VDFilterNALU::kBufferSize + 10, 0xFF);
  huge[0] = 0;
  huge[1] = 0;
  huge[2] = 1;
  MemoryByteStream stream(huge);
  VDFilterNALU reader(&stream, 0);
  VDPacketNALU p;
  EXPECT_EQ(thrownText([&] { reader.getNextPacket(p); }), "NAL unit too large");

  MemoryByteStream empty(Bytes{});
  VDFilterNALU none(&empty, 0);
  EXPECT_FALSE(none.getNextPacket(p));
}

// A stream without a ring that steps back as far as it has read, like a reader over memory.
class PlainStream : public VDByteStream {
 public:
  explicit PlainStream(const Bytes& b) : bytes(b) {}
  void open() override { pos = 0; }
  void close() override {}
  bool isEOS() override { return pos >= bytes.size(); }
  unsigned char readByte() override {
    if (isEOS()) throw VDException("Stream Empty");
    return bytes[pos++];
  }
  int readBytes(int n, unsigned char* dst) override {
    const size_t take = std::min(size_t(std::max(n, 0)), bytes.size() - pos);
    std::copy_n(bytes.begin() + long(pos), take, dst);
    pos += take;
    return int(take);
  }
  int backupSize() override { return int(pos); }
  void backup(int n) override {
    if (size_t(n) > pos) throw VDException("backup past the start");
    pos -= size_t(n);
  }
  unsigned long long getStreamLength() override { return bytes.size(); }
  unsigned long long getStreamPos() override { return pos; }
  const Bytes& bytes;
  size_t pos = 0;
};

// A ring-buffered stream handing out one "packet" of 700 bytes per request with a context per packet,
// as a demultiplexer does.
class PacketStream : public VDBufferedByteStream {
 public:
  explicit PacketStream(const Bytes& b) : VDBufferedByteStream(4000), bytes(b) {}
  int iReadBytes(int n, unsigned char* dst, VDContainerContext& context) override {
    const size_t give = std::min({size_t(n), bytes.size() - pos, kPacket - pos % kPacket});
    context = streamtest::tagged(unsigned(pos / kPacket));
    std::copy_n(bytes.begin() + long(pos), give, dst);
    pos += give;
    return int(give);
  }
  void iOpen() override { pos = 0; refill(); }
  void iClose() override {}
  bool iIsEOS() override { return pos >= bytes.size(); }
  unsigned long long getStreamLength() override { return bytes.size(); }
  static constexpr size_t kPacket = 700;
  const Bytes& bytes;
  size_t pos = 0;
};

// Units are read in blocks and scanned for the next start code; each must come out as the byte-by-byte
// rule cuts it (the body ends at the first 00 00 01 after the start code, one zero in front of it
// going with a four-byte code), whatever the stream, the block edges and the zero runs, and a
// demultiplexed unit keeps the context of its start code's last byte.
TEST(NalReader, BlockScanCutsAsTheByteRule) {
  struct Unit {
    size_t at;  // first byte after the start code
    Bytes bytes;
    int startCode;
  };
  auto byteRule = [](const Bytes& s) {
    std::vector<Unit> out;
    size_t i = 0;
    while (i < s.size()) {
      size_t z = i;
      while (z < s.size() && s[z] == 0) z++;
      if (z + 1 >= s.size()) break;  // the generator ends every stream with a unit
      size_t n = z + 1, start = n;
      size_t end = s.size(), next = s.size();
      for (size_t k = start + 2; k < s.size(); k++)
        if (s[k] == 1 && s[k - 1] == 0 && s[k - 2] == 0) {
          next = (k - start >= 3 && s[k - 3] == 0) ? k - 3 : k - 2;
          end = next;
          break;
        }
      if (end > start) out.push_back({start, Bytes(s.begin() + long(start), s.begin() + long(end)), z - i + 1 == 3 ? 3 : 4});
      i = next;
    }
    return out;
  };
  std::mt19937 rng(7);
  for (int round = 0; round < 60; round++) {
    Bytes s;
    const int units = 1 + int(rng() % 12);
    for (int u = 0; u < units; u++) {
      const int zeros = 2 + int(rng() % 4);
      s.insert(s.end(), size_t(u == 0 ? std::min(zeros, 3) : zeros), 0);
      s.push_back(1);
      s.push_back(uint8_t(1 + rng() % 0x7F));  // never zero: not an empty unit
      // Sizes around the blocks the reader asks for; zero-heavy bodies with emulation-like runs.
      const size_t size = rng() % 3 == 0 ? 3000 + rng() % 70000 : rng() % 40;
      for (size_t k = 0; k < size; k++) {
        const uint32_t r = rng() % 16;
        s.push_back(r < 4 ? 0 : r < 6 ? 3 : r < 7 ? 1 : uint8_t(rng()));
        if (s.size() >= 3 && s[s.size() - 1] == 1 && s[s.size() - 2] == 0 && s[s.size() - 3] == 0) s.back() = 2;
      }
      s.push_back(0x80);  // the unit's last byte: never part of the next start code
    }
    const std::vector<Unit> want = byteRule(s);
    PlainStream plain(s);
    PacketStream packets(s);
    MemoryByteStream ring(s, 1000);
    VDByteStream* streams[] = {&plain, &packets, &ring};
    for (VDByteStream* stream : streams) {
      stream->open();
      VDFilterNALU reader(stream, 0);
      VDPacketNALU p;
      size_t u = 0;
      for (; reader.GetAnnexbNALU(p); u++) {
        ASSERT_LT(u, want.size()) << round;
        Bytes raw = want[u].bytes;
        VDPacketNALU expected;
        expected.setData(raw.data(), int(raw.size()), true);
        ASSERT_EQ(bytesOf(p), bytesOf(expected)) << round << " unit " << u;
        EXPECT_EQ(p.startCodeLength, want[u].startCode) << round << " unit " << u;
        if (stream == &packets) {
          EXPECT_TRUE(p.context == streamtest::tagged(unsigned((want[u].at - 1) / PacketStream::kPacket))) << round;
        }
      }
      EXPECT_EQ(u, want.size()) << round;
    }
  }
}

TEST(NalReader, LengthPrefixedUnits) {
  // 2-byte prefixes: a unit, an empty unit (skipped), a unit cut short by the end of the stream.
  MemoryByteStream stream(Bytes{0, 2, 0x65, 0x88, 0, 0, 0, 5, 0x41, 0x9A});
  VDFilterNALU reader(&stream, 2);
  VDPacketNALU p;
  ASSERT_TRUE(reader.readLengthPrefixedNALU(p));
  EXPECT_EQ(bytesOf(p), (Bytes{0x65, 0x88}));
  ASSERT_TRUE(reader.readLengthPrefixedNALU(p));
  EXPECT_EQ(bytesOf(p), (Bytes{0x41, 0x9A}));
  EXPECT_FALSE(reader.readLengthPrefixedNALU(p));
}

// The unit buffer grows with the units read, up to its bound, instead of being reserved whole per
// reader; a length prefix claiming megabytes in a short stream allocates only for the bytes there.
TEST(NalReader, BufferGrowsWithTheUnitsRead) {
  Bytes big(300000);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(0x10 + i % 200);
  big[0] = 0x65;
  Bytes annexB{0, 0, 1, 0x09, 0x10, 0, 0, 0, 1};
  annexB.insert(annexB.end(), big.begin(), big.end());
  annexB.insert(annexB.end(), {0, 0, 1, 0x0B});
  MemoryByteStream scanned(annexB);
  VDFilterNALU reader(&scanned, 0);
  EXPECT_LT(reader.buffer.size(), 65536u);
  VDPacketNALU p;
  std::vector<Bytes> units;
  while (reader.GetAnnexbNALU(p)) units.push_back(bytesOf(p));
  EXPECT_EQ(units, (std::vector<Bytes>{{0x09, 0x10}, big, {0x0B}}));

  Bytes prefixed{0x00, 0x04, 0x93, 0xE0};  // 300,000
  prefixed.insert(prefixed.end(), big.begin(), big.end());
  prefixed.insert(prefixed.end(), {0x00, 0x7A, 0x12, 0x00, 0x41, 0x9A});  // claims 8,000,000
  MemoryByteStream stream(prefixed);
  VDFilterNALU lengths(&stream, 4);
  ASSERT_TRUE(lengths.readLengthPrefixedNALU(p));
  EXPECT_EQ(bytesOf(p), big);
  ASSERT_TRUE(lengths.readLengthPrefixedNALU(p));
  EXPECT_EQ(bytesOf(p), (Bytes{0x41, 0x9A}));
  EXPECT_LT(lengths.buffer.size(), 1000000u);
  EXPECT_FALSE(lengths.readLengthPrefixedNALU(p));
}

TEST(NalReader, EmulationPreventionBothWays) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0x65, 0, 0, 1, 0, 0, 0}, {0x65, 0, 0, 3, 1, 0, 0, 3, 0}},
      {{0, 0, 0}, {0, 0, 3, 0}},
      {{0x06, 0, 0, 3, 0, 0, 2}, {0x06, 0, 0, 3, 3, 0, 0, 3, 2}},
      {{0x06, 0, 0, 4}, {0x06, 0, 0, 4}},
  };
  for (const auto& c : cases) {
    Bytes dst(c.in.size() * 3 / 2 + 1);
    int end = insertEmulationPrevention(dst.data(), c.in.data(), static_cast<int>(c.in.size()), 0);
    dst.resize(end);
    EXPECT_EQ(dst, c.out);
    VDPacketNALU back;
    back.setData(dst.data(), static_cast<int>(dst.size()), true);
    EXPECT_EQ(bytesOf(back), c.in);
  }
  unsigned char d[4];
  EXPECT_EQ(insertEmulationPrevention(d, d, 2, 2), 2);
  EXPECT_STREQ(naluTypeName(0), "Unknown");
  EXPECT_STREQ(naluTypeName(13), "Unknown");
  EXPECT_STREQ(naluTypeName(9), "NALU_TYPE_AUD");
  EXPECT_STREQ(naluTypeName(1), "NALU_TYPE_SLICE");
  EXPECT_STREQ(naluTypeName(12), "NALU_TYPE_FILL");
}

// Removal works on runs between 0x03 bytes: it must drop exactly the bytes the byte-by-byte
// rule drops (a 0x03 after exactly two zeros counted since the last one dropped), also on
// streams no encoder writes (three zeros, 0x03 runs, 0x03 first or last).
TEST(NalReader, EmulationPreventionRemovalMatchesByteRule) {
  auto byteRule = [](Bytes in) {
    Bytes out;
    int zeros = 0;
    for (uint8_t b : in) {
      if (b == 0x03 && zeros == 2) {
        zeros = 0;
        continue;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  };
  std::vector<Bytes> inputs = {
      {}, {3}, {0, 0, 3}, {0, 0, 3, 3}, {0, 0, 0, 3}, {0, 0, 3, 0, 0, 3}, {0, 0, 3, 0, 3},
      {3, 0, 0, 3, 0, 0, 0, 3, 0, 0}, {0, 3, 0, 0, 3, 3, 0, 0, 3, 0, 0, 3, 1},
  };
  uint32_t seed = 12345;
  for (int n = 0; n < 2000; n++) {
    Bytes b(size_t(n % 97));
    for (uint8_t& x : b) {
      seed = seed * 1664525u + 1013904223u;
      // Mostly zeros and 0x03, so that every arrangement of them turns up.
      const uint32_t r = seed >> 24;
      x = r < 110 ? 0 : (r < 200 ? 3 : uint8_t(r));
    }
    inputs.push_back(b);
  }
  for (const Bytes& in : inputs) {
    Bytes work = in;
    VDPacketNALU p;
    p.setData(work.data(), static_cast<int>(work.size()), true);
    ASSERT_EQ(bytesOf(p), byteRule(in)) << ::testing::PrintToString(in);
  }
}

// Insertion copies the runs between zero bytes whole: it must write exactly what the
// byte-by-byte rule writes (0x03 before a byte of 0 to 3 that follows two zeros), from any
// start index, with zeros and small bytes at either end.
TEST(NalReader, EmulationPreventionInsertionMatchesByteRule) {
  auto byteRule = [](const Bytes& in, int start) {
    Bytes out(in.begin(), in.begin() + start);
    int zeros = 0;
    for (size_t i = size_t(start); i < in.size(); i++) {
      const uint8_t b = in[i];
      if (zeros == 2 && b < 4) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  };
  uint32_t seed = 777;
  for (int n = 0; n < 3000; n++) {
    Bytes in(size_t(n % 131));
    for (uint8_t& x : in) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t r = seed >> 24;
      x = r < 100 ? 0 : (r < 160 ? uint8_t(r % 4) : uint8_t(r));
    }
    const int start = in.empty() ? 0 : int(seed % 4) % int(in.size());
    Bytes dst(in.size() + in.size() / 2 + 2, 0xEE);
    std::copy(in.begin(), in.begin() + start, dst.begin());
    const int end = insertEmulationPrevention(dst.data(), in.data(), int(in.size()), start);
    dst.resize(size_t(std::max(end, 0)));
    ASSERT_EQ(dst, byteRule(in, start)) << ::testing::PrintToString(in) << " from " << start;
  }
}

// The scan that the three rules above stand on: the first two zeros in a row,
// wherever they fall against the blocks the scan reads, among single zeros.
TEST(NalReader, ZeroPairScanFindsTheFirstPair) {
  for (size_t n = 0; n < 100; n++) {
    for (size_t pair = 0; pair <= n; pair++) {  // pair == n: none
      Bytes b(n);
      for (size_t i = 0; i < n; i++) b[i] = i % 3 == 0 ? 0 : uint8_t(1 + i % 250);
      if (pair + 1 < n) b[pair] = b[pair + 1] = 0;
      // A second pair later on must not be the one found.
      if (pair + 5 < n) b[pair + 3] = b[pair + 4] = 0;
      size_t want = n;
      for (size_t i = 0; i + 1 < n; i++) {
        if (b[i] == 0 && b[i + 1] == 0) {
          want = i;
          break;
        }
      }
      ASSERT_EQ(findZeroPair(b.data(), n), want) << n << " " << pair;
    }
  }
}

// Slice units: header byte and first_mb_in_slice as ue(v) (0 -> bit 1, 5 -> 00110).
const Bytes kSps{0x67, 0x42}, kPps{0x68, 0xCE}, kSei{0x06, 0x05}, kIdr{0x65, 0x88}, kSlice0{0x41, 0x9A},
    kSlice5{0x41, 0x33}, kAud{0x09, 0xF0}, kEos{0x0A};

std::vector<Bytes> handOut(VDFilterNALU& reader) {
  std::vector<Bytes> out;
  VDPacketNALU p;
  while (reader.getNextPacket(p)) out.push_back(bytesOf(p));
  return out;
}

TEST(NalReader, DelimitersAndOutOfBandParameterSets) {
  const Bytes aud{0x09, 0x50};
  {
    MemoryByteStream stream(h264test::annexB({kSps, kPps, kIdr, kSlice5, kSei, kSlice0, kSlice5, kSlice0, kEos}));
    VDFilterNALU reader(&stream, 0);
    EXPECT_EQ(handOut(reader), (std::vector<Bytes>{aud, kSps, kPps, kIdr, kSlice5, aud, kSei, kSlice0, kSlice5, aud,
                                                   kSlice0, kEos}));
  }
  {
    // The stream's own delimiters: none inserted; registered sets follow the first one once.
    MemoryByteStream stream(h264test::annexB({kAud, kIdr, kAud, kSlice0}));
    VDFilterNALU reader(&stream, 0);
    VDPacketNALU sps, pps;
    sps.setData(const_cast<uint8_t*>(kSps.data()), 2, false);
    pps.setData(const_cast<uint8_t*>(kPps.data()), 2, false);
    reader.addParameterSet(&sps);
    reader.addParameterSet(&pps);
    EXPECT_EQ(handOut(reader), (std::vector<Bytes>{kAud, kSps, kPps, kIdr, kAud, kSlice0}));
  }
  {
    // Length-prefixed without delimiters, sets from the container.
    Bytes s;
    for (const Bytes& u : {kIdr, kSlice0}) {
      s.insert(s.end(), {0, 0, 0, static_cast<uint8_t>(u.size())});
      s.insert(s.end(), u.begin(), u.end());
    }
    MemoryByteStream stream(s);
    VDFilterNALU reader(&stream, 4);
    VDPacketNALU sps, pps;
    sps.setData(const_cast<uint8_t*>(kSps.data()), 2, false);
    pps.setData(const_cast<uint8_t*>(kPps.data()), 2, false);
    reader.addParameterSet(&sps);
    reader.addParameterSet(&pps);
    EXPECT_EQ(handOut(reader), (std::vector<Bytes>{aud, kSps, kPps, kIdr, aud, kSlice0}));
  }
}

TEST(NalReader, PeekSeesWhatIsHandedOut) {
  MemoryByteStream stream(h264test::annexB({kSps, kPps, kIdr, kSlice0}));
  VDFilterNALU reader(&stream, 0);
  VDPacketNALU peeked, p;
  ASSERT_TRUE(reader.peekPacket(peeked, 2));
  EXPECT_EQ(bytesOf(peeked), kPps);
  std::vector<Bytes> got;
  for (int i = 0; i < 3 && reader.getNextPacket(p); i++) got.push_back(bytesOf(p));
  EXPECT_EQ(got, (std::vector<Bytes>{{0x09, 0x50}, kSps, kPps}));
  EXPECT_FALSE(reader.peekPacket(peeked, 5));

  // A stream cut in the middle starts with slices: the first SPS and PPS are put in front.
  MemoryByteStream split(h264test::annexB({kSlice0, kSps, kPps, kIdr}));
  VDFilterNALU repaired(&split, 0);
  repaired.checkSplitFile();
  auto units = handOut(repaired);
  ASSERT_GE(units.size(), 2u);
  EXPECT_EQ(units[0], kSps);
  EXPECT_EQ(units[1], kPps);
}

// Every clip: NAL types, nal_ref_idc, start codes and RBSP lengths equal the NAL oracle, and the
// inserted delimiters stand exactly where ffmpeg's parser starts its access units.
class NalOracle : public testing::TestWithParam<std::string> {};

TEST_P(NalOracle, UnitsAndAccessUnitsEqualTheOracle) {
  const std::string clip = GetParam();
  struct Row {
    long long offset;
    int startCode, type, refIdc, rbsp;
  };
  std::vector<Row> rows;
  std::istringstream tsv(testmedia::readText(clip + ".nal.tsv"));
  std::string line;
  std::getline(tsv, line);
  while (std::getline(tsv, line)) {
    Row r;
    long long index, nalBytes;
    std::istringstream ls(line);
    ls >> index >> r.offset >> r.startCode >> r.type >> r.refIdc >> nalBytes >> r.rbsp;
    rows.push_back(r);
  }
  std::set<long long> auStarts;
  long long at = 0;
  for (long long size : h264test::tracePacketSizes(clip + ".trace.txt")) {
    auStarts.insert(at);
    at += size;
  }

  VDFileStream file((clip + ".264").c_str(), false);
  file.open();
  VDFilterNALU reader(&file, 0);
  VDPacketNALU p;
  size_t i = 0;
  bool delimiterBefore = false;
  int checkedStarts = 0;
  while (reader.getNextPacket(p)) {
    if (p.nal_unit_type == 9 && p.length == 2 && p.data[1] == 0x50) {
      EXPECT_FALSE(delimiterBefore);
      delimiterBefore = true;
      continue;
    }
    ASSERT_LT(i, rows.size());
    const Row& r = rows[i];
    SCOPED_TRACE(clip + " unit " + std::to_string(i));
    EXPECT_EQ(p.nal_unit_type, r.type);
    EXPECT_EQ(p.nal_ref_idc, r.refIdc);
    EXPECT_EQ(p.startCodeLength, r.startCode);
    int len = p.length;
    while (len > 1 && p.data[len - 1] == 0) len--;
    EXPECT_EQ(len - 1, r.rbsp);
    EXPECT_EQ(delimiterBefore, auStarts.count(r.offset) > 0);
    checkedStarts += delimiterBefore;
    delimiterBefore = false;
    i++;
  }
  EXPECT_EQ(i, rows.size());
  EXPECT_EQ(checkedStarts, static_cast<int>(auStarts.size()));
  file.close();
}

std::string clipName(const testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(info.param.find("media/") + 6);
  for (auto& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Clips, NalOracle, testing::ValuesIn(h264test::clipsWith(".nal.tsv")), clipName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NalOracle);

}  // namespace

namespace {

// The units handed out equal ffmpeg's stream after `h264_metadata=aud=insert`, one for one, apart
// from the delimiter's payload byte.
class DelimiterOracle : public testing::TestWithParam<std::string> {};

TEST_P(DelimiterOracle, DelimitersStandWhereFfmpegInsertsThem) {
  const std::string clip = GetParam();
  std::istringstream tsv(testmedia::readText(clip + ".aud.nal.tsv"));
  std::string line;
  std::getline(tsv, line);
  VDFileStream file((clip + ".264").c_str(), false);
  file.open();
  VDFilterNALU reader(&file, 0);
  VDPacketNALU p;
  int rows = 0;
  while (std::getline(tsv, line)) {
    long long index, offset, nalBytes;
    int startCode, type, refIdc, rbsp;
    std::istringstream ls(line);
    ls >> index >> offset >> startCode >> type >> refIdc >> nalBytes >> rbsp;
    ASSERT_TRUE(reader.getNextPacket(p)) << "row " << index;
    EXPECT_EQ(p.nal_unit_type, type) << "row " << index;
    EXPECT_EQ(p.nal_ref_idc, refIdc) << "row " << index;
    int len = p.length;
    while (len > 1 && p.data[len - 1] == 0) len--;
    EXPECT_EQ(len - 1, rbsp) << "row " << index;
    rows++;
  }
  EXPECT_FALSE(reader.getNextPacket(p));
  EXPECT_GT(rows, 0);
  file.close();
}

std::string auClipName(const testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(info.param.find("media/") + 6);
  for (auto& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Clips, DelimiterOracle, testing::ValuesIn(h264test::clipsWith(".aud.nal.tsv")), auClipName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DelimiterOracle);

}  // namespace
