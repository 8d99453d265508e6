// Tests: the H.264 stream description against ffprobe, its stop point and parameter sets from the container.
#include <gtest/gtest.h>

#include <regex>

#include "support/h264/H264TestUtil.h"
#include "support/TestMedia.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VideoInfoProcessor.h"

using Bytes = std::vector<uint8_t>;

namespace {

// A container that keeps its units length-prefixed and its parameter sets out of band.
class PrefixedContainer : public VDContainerBasic {
 public:
  // Each unit in the byte stream carries a 4-byte length prefix, as the stream built in
  // ParameterSetsFromTheContainer does.
  int h264_naluSizeLength() override { return 4; }
  // Points the processor at the sps and pps members below, so the byte stream itself needs no
  // parameter sets.
  bool h264_hasExternalParameterSets() override { return true; }
  VDPacketNALU* h264_getExternalSPS() override { return &sps; }
  VDPacketNALU* h264_getExternalPPS() override { return &pps; }
  VDPacketNALU sps, pps;
};

// Sample aspect ratio of aspect_ratio_idc (ITU-T H.264 Table E-1), or the explicit one for 255.
std::string sarText(const VDVideoDesc& d) {
  static const char* table[] = {"0:1",   "1:1",   "12:11", "10:11", "16:11", "40:33", "24:11", "20:11", "32:11",
                                "80:33", "18:11", "15:11", "64:33", "160:99", "4:3",  "3:2",   "2:1"};
  // An idc above 16 other than 255 yields "?", which no ffprobe ratio equals, so the test fails.
  if (d.aspectRatioIdc == 255) return std::to_string(d.aspectRatioWidth) + ":" + std::to_string(d.aspectRatioHeight);
  return d.aspectRatioIdc <= 16 ? table[d.aspectRatioIdc] : "?";
}

std::string jsonValue(const std::string& json, const std::string& key) {
  std::smatch m;
  // Takes the first value after "key": with or without quotes, up to a quote, comma or closing
  // brace. "coded_width": 320 gives "320", and "r_frame_rate": "30000/1001" gives "30000/1001". A
  // missing key gives an empty string.
  std::regex re("\"" + key + "\": *\"?([^\",}]*)");
  return std::regex_search(json, m, re) ? m[1].str() : "";
}

class VideoInfoOracle : public testing::TestWithParam<std::string> {};

TEST_P(VideoInfoOracle, DescriptionEqualsFfprobe) {
  const std::string clip = GetParam();
  std::string json = testmedia::readText(clip + ".ffprobe.json");
  VDContainerBasic container;
  VDVideoDesc desc;
  VDFileStream file((clip + ".264").c_str(), false);
  file.open();
  VideoInfoProcessor processor(&container, &desc, nullptr);
  try {
    processor.init(&file);
    processor.runTotal();
  } catch (const VDException& e) {
    // A toolkit error is accepted only for clips whose path contains /refuse_. The file is still
    // closed before returning.
    EXPECT_NE(clip.find("/refuse_"), std::string::npos) << e.getText();
    file.close();
    return;
  }
  file.close();
  EXPECT_TRUE(processor.spsFound);
  EXPECT_EQ(desc.codecId, 1);
  EXPECT_STREQ(desc.codecName, "H264-AVC");
  EXPECT_STREQ(desc.typeText, "Video");
  EXPECT_EQ(std::to_string(desc.width), jsonValue(json, "coded_width"));
  EXPECT_EQ(std::to_string(desc.height), jsonValue(json, "coded_height"));
  std::string rate = jsonValue(json, "r_frame_rate");
  // r_frame_rate is a fraction: "30000/1001" gives about 29.97, and desc.fps must equal it exactly
  // as a double.
  double fps = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
  EXPECT_DOUBLE_EQ(desc.fps, fps);
  // x264's fake interlacing marks the sequence interlaced and sends progressive frames.
  bool interlaced = jsonValue(json, "field_order") != "progressive" || clip.find("fake_interlaced") != std::string::npos;
  EXPECT_EQ(desc.interlaced, interlaced);
  std::string sar = jsonValue(json, "sample_aspect_ratio");
  // A clip with no sample_aspect_ratio entry must report table index 0, written "0:1".
  EXPECT_EQ(sarText(desc), sar.empty() ? "0:1" : sar);
}

std::string clipName(const testing::TestParamInfo<std::string>& info) {
  // The test name keeps the path after "media/", with every character that is not a letter or
  // digit turned into '_', since gtest parameter names allow only letters, digits and underscores.
  std::string n = info.param.substr(info.param.find("media/") + 6);
  for (auto& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoInfoOracle, testing::ValuesIn(h264test::clipsWith(".ffprobe.json")), clipName);
// Keeps gtest from failing when no clip has a .ffprobe.json file and the suite is left with no
// instances.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VideoInfoOracle);

// SPS of 1920x1088 interlaced, 29.97 fps, aspect_ratio_idc 224.
Bytes hdSps() {
  h264test::BitBuilder b(0x67);
  // The ue values 119 and 33 give the size. 120 macroblocks of 16 give 1920, and 34 map units,
  // each two field rows of 16, give 1088.
  b.u(8, 77).u(8, 0).u(8, 40).ue(0).ue(0).ue(0).ue(2).ue(4).u(1, 0).ue(119).ue(33).u(1, 0).u(1, 0).u(1, 1).u(1, 0);
  // The 32-bit values 1001 and 60000 give 60000 / (2 × 1001) ≈ 29.97 fps, the value checked in
  // StopsAtTheSecondAccessUnit.
  b.u(1, 1).u(1, 1).u(8, 224).u(1, 0).u(1, 0).u(1, 0).u(1, 1).u(32, 1001).u(32, 60000).u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
  b.trailing();
  return b.bytes;
}

const Bytes kPps{0x68, 0xCE}, kIdr{0x65, 0x88}, kSlice{0x41, 0x9A}, kSei{0x06, 0x05};

TEST(VideoInfo, StopsAtTheSecondAccessUnit) {
  // Anything after the second picture's slice would fail to read: the processor never gets there.
  Bytes s = h264test::annexB({hdSps(), kPps, kSei, kIdr, kSei, kSlice});
  s.insert(s.end(), {0x12, 0x34});
  h264test::MemoryByteStream stream(s);
  VDVideoDesc desc;
  // A logger is passed so the test can read what the processor reported about the raw SPS.
  VDStringLogger log(4000);
  VideoInfoProcessor p(nullptr, &desc, &log);
  p.init(&stream);
  p.runTotal();
  EXPECT_EQ(desc.width, 1920);
  EXPECT_EQ(desc.height, 1088);
  EXPECT_TRUE(desc.interlaced);
  EXPECT_NEAR(desc.fps, 29.97002997, 1e-8);
  // The description holds 1 while the SPS carries 224; the raw value shows only in the log line
  // checked next.
  EXPECT_EQ(desc.aspectRatioIdc, 1);
  std::string text = log.getString();
  EXPECT_NE(text.find("VideoInfo - sps.aspect_ratio_idc = 224"), std::string::npos);
  EXPECT_NE(text.find("SPS --> Interlaced Reported as true"), std::string::npos);
  EXPECT_NE(text.find("Video Info Processor: Found SPS Packet"), std::string::npos);
}

TEST(VideoInfo, ParameterSetsFromTheContainer) {
  PrefixedContainer container;
  Bytes sps = hdSps();
  container.sps.setData(sps.data(), static_cast<int>(sps.size()), false);
  Bytes pps = kPps;
  container.pps.setData(pps.data(), 2, false);
  Bytes s;
  for (const Bytes& u : {kIdr, kSlice, kSlice}) {
    // A big-endian 4-byte length with only its low byte set, which holds while each unit is
    // shorter than 256 bytes.
    s.insert(s.end(), {0, 0, 0, static_cast<uint8_t>(u.size())});
    s.insert(s.end(), u.begin(), u.end());
  }
  h264test::MemoryByteStream stream(s);
  VDVideoDesc desc;
  VideoInfoProcessor p(&container, &desc, nullptr);
  p.init(&stream);
  int pieces = 0;
  while (p.runPiece()) pieces++;
  // delimiter, SPS, PPS, IDR; the second delimiter ends the work.
  EXPECT_EQ(pieces, 4);
  EXPECT_EQ(desc.width, 1920);
}

TEST(VideoInfo, StreamWithoutSpsLeavesTheDescription) {
  h264test::MemoryByteStream stream(h264test::annexB({kSei, kIdr, kSlice}));
  VDVideoDesc desc;
  // This value stays only if the processor never writes the dimensions.
  desc.width = 7;
  VideoInfoProcessor p(nullptr, &desc, nullptr);
  p.init(&stream);
  int pieces = 0;
  while (p.runPiece()) pieces++;
  EXPECT_EQ(pieces, 5);
  EXPECT_FALSE(p.spsFound);
  EXPECT_EQ(desc.width, 7);
  // Without an SPS the width keeps its old value, yet codecId is still set.
  EXPECT_EQ(desc.codecId, 1);
}

}  // namespace
