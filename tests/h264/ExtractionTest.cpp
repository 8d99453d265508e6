// Tests: H.264 extraction to a start-code file: delimiters, length-prefixed input, cut-off and failures.
#include <gtest/gtest.h>

#include "support/h264/H264TestUtil.h"
#include "support/TestMedia.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDFileStreamOut.h"
#include "videotools/core/VDLogger.h"
#include "videotools/h264/H264Stream2FileProcessor.h"
#include "videotools/h264/VDPacketNALU.h"

using Bytes = std::vector<uint8_t>;

namespace {

// The two-byte unit counted as a delimiter wherever a split stream is searched; matching is by
// exact bytes, so a longer unit that starts the same way is not counted.
const Bytes kAud{0x09, 0x50};

// Splits an Annex B byte stream into its units without their start codes. If the flag pointer is
// given, the flag starts true and is cleared once any unit's start code is not four bytes long; an
// empty stream leaves it true.
std::vector<Bytes> unitsOf(const Bytes& stream, bool* allFourByteStartCodes = nullptr) {
  std::vector<Bytes> out;
  if (allFourByteStartCodes) *allFourByteStartCodes = true;
  for (auto& n : h264test::splitAnnexB(stream)) {
    if (allFourByteStartCodes && n.startCodeLength != 4) *allFourByteStartCodes = false;
    out.push_back(n.bytes);
  }
  return out;
}

// The extraction of an Annex B clip is the clip's own escaped units, each behind a four-byte start
// code, with a delimiter in front of every access unit; the file is written through a file stream.
class ExtractionOracle : public testing::TestWithParam<std::string> {};

// Removing the delimiters from the output must leave exactly the source's units in order. The
// delimiter count must equal the number of packet sizes in the clip's trace file, and the first
// unit must be a delimiter.
TEST_P(ExtractionOracle, OutputIsTheSourceWithDelimiters) {
  const std::string clip = GetParam();
  std::string out = testmedia::tempDir("extract") + "/out.264";
  VDFileStream in((clip + ".264").c_str(), false);
  in.open();
  VDFileStreamOut file(out.c_str());
  VDContainerBasic container;
  {
    H264Stream2FileProcessor p(&container, &file, nullptr);
    p.init(&in);
    p.runTotal();
    EXPECT_FALSE(p.hasError());
    EXPECT_EQ(p.output, nullptr);
  }
  in.close();
  bool fourByte = false;
  std::vector<Bytes> got = unitsOf(testmedia::readFile(out), &fourByte);
  EXPECT_TRUE(fourByte);
  std::vector<Bytes> source = unitsOf(testmedia::readFile(clip + ".264"));
  std::vector<Bytes> withoutDelimiters;
  int delimiters = 0;
  for (const auto& u : got) {
    if (u == kAud) {
      delimiters++;
      continue;
    }
    withoutDelimiters.push_back(u);
  }
  EXPECT_TRUE(withoutDelimiters == source);
  EXPECT_EQ(delimiters, static_cast<int>(h264test::tracePacketSizes(clip + ".trace.txt").size()));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], kAud);
  std::remove(out.c_str());
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// of the part after "media/" becomes an underscore.
std::string clipName(const testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(info.param.find("media/") + 6);
  for (auto& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Clips, ExtractionOracle, testing::ValuesIn(h264test::clipsWith(".trace.txt")), clipName);
// Keeps the suite from failing when no clip has a trace file.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExtractionOracle);

// A container reporting two-byte length prefixes and supplying SPS and PPS units of its own, so
// the extractor must write them out itself.
class PrefixedContainer : public VDContainerBasic {
 public:
  int h264_naluSizeLength() override { return 2; }
  bool h264_hasExternalParameterSets() override { return true; }
  VDPacketNALU* h264_getExternalSPS() override { return &sps; }
  VDPacketNALU* h264_getExternalPPS() override { return &pps; }
  VDPacketNALU sps, pps;
};

TEST(Extraction, LengthPrefixedStreamBecomesSelfContained) {
  PrefixedContainer container;
  Bytes sps{0x67, 0x42, 0x00, 0x00, 0x01};
  h264test::BitBuilder b(0x68);
  // The assertion below pins the bytes this builder produces, so a change to the builder shows up
  // here rather than in the expected output.
  b.ue(0).ue(0).u(1, 0).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0).se(0).se(0).se(0).u(1, 0).u(1, 0).u(1, 0).trailing();
  Bytes pps = b.bytes;
  ASSERT_EQ(pps, (Bytes{0x68, 0xCE, 0x38, 0x80}));
  container.sps.setData(sps.data(), 5, false);
  container.pps.setData(pps.data(), 4, false);
  // IDR whose payload holds 00 00 01 once unescaped, then a second picture.
  Bytes s{0, 5, 0x65, 0x88, 0, 0, 1, 0, 2, 0x41, 0x9A};
  h264test::MemoryByteStream stream(s);
  h264test::MemoryByteStreamOut out;
  H264Stream2FileProcessor p(&container, &out, nullptr);
  p.init(&stream);
  p.runTotal();
  Bytes expected{0, 0, 0, 1, 0x09, 0x50, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 3, 1, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80,
                 0, 0, 0, 1, 0x65, 0x88, 0, 0, 3, 1, 0, 0, 0, 1, 0x09, 0x50, 0, 0, 0, 1, 0x41, 0x9A};
  EXPECT_EQ(out.bytes, expected);
  // The output stream is opened and closed exactly once.
  EXPECT_EQ(out.opens, 1);
  EXPECT_EQ(out.closes, 1);
}

TEST(Extraction, CutOffEndsBeforeTheNextPicture) {
  struct Case {
    const char* clip;
    int cutoffMs;
    const char* logLine;
    int delimiters;
  } cases[] = {
      {"h264/cabac_8x8_ip_320x240", 200, "Not Interlaced Restricting Frames (5)", 4},  // 25 fps: 5 pictures
      {"fields/paff_cavlc_ip", 200, "Interlaced Restricting Frames (10)", 9},        // 10 fields
  };
  for (const auto& c : cases) {
    // The cut-off is a global setting read by the processor's constructor, so it is reset to 0
    // afterwards and later tests run uncut.
    setExtractionCutoff(c.cutoffMs);
    VDFileStream in(testmedia::path(std::string(c.clip) + ".264").c_str(), false);
    in.open();
    h264test::MemoryByteStreamOut out;
    VDStringLogger log(20000);
    {
      H264Stream2FileProcessor p(nullptr, &out, &log);
      EXPECT_EQ(p.cutoff, static_cast<uint32_t>(c.cutoffMs));
      p.init(&in);
      p.runTotal();
    }
    setExtractionCutoff(0);
    in.close();
    EXPECT_NE(std::string(log.getString()).find(c.logLine), std::string::npos) << log.getString();
    std::vector<Bytes> units = unitsOf(out.bytes);
    int delimiters = 0;
    for (const auto& u : units) delimiters += (u == kAud);
    EXPECT_EQ(delimiters, c.delimiters) << c.clip;
    // The output ends with a whole picture: the last unit is a slice, not a start code.
    ASSERT_FALSE(units.empty());
    // The low five bits are nal_unit_type; 1 and 5 are the two slice types.
    int lastType = units.back()[0] & 31;
    EXPECT_TRUE(lastType == 1 || lastType == 5) << c.clip;
    EXPECT_EQ(out.closes, 1);
  }
}

TEST(Extraction, FailuresBeforeAndAfterTheFirstPicture) {
  {
    // Leading bytes that are not a start code make the first piece throw. The output is still
    // closed exactly once.
    h264test::MemoryByteStream stream(Bytes{0x12, 0x34, 0, 0, 1, 0x09, 0x10});
    h264test::MemoryByteStreamOut out;
    H264Stream2FileProcessor p(nullptr, &out, nullptr);
    p.init(&stream);
    try {
      p.runPiece();
      ADD_FAILURE() << "no exception";
    } catch (const VDException& e) {
      EXPECT_STREQ(e.getText(), "GetAnnexbNALU: no Start Code at the begin of the NALU");
    }
    EXPECT_EQ(out.closes, 1);
  }
  {
    // A picture, then a unit with an unterminated start code.
    Bytes s = h264test::annexB({{0x65, 0x88}});
    s.insert(s.end(), {0, 0, 1});
    h264test::MemoryByteStream stream(s);
    h264test::MemoryByteStreamOut out;
    VDStringLogger log(2000);
    H264Stream2FileProcessor p(nullptr, &out, &log);
    p.init(&stream);
    p.runTotal();
    EXPECT_TRUE(p.hasError());
    EXPECT_STREQ(p.getErrorText(), "GetAnnexbNALU can't read start code");
    EXPECT_NE(std::string(log.getString()).find("Exception Caught in H264 Processor\n  - GetAnnexbNALU can't read start code"),
              std::string::npos);
    EXPECT_EQ(out.bytes, (Bytes{0, 0, 0, 1, 0x09, 0x50, 0, 0, 0, 1, 0x65, 0x88}));
    EXPECT_EQ(out.closes, 1);
  }
}

}  // namespace
