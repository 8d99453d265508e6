// Tests: the H.264 analyser's listing of units, delimiters and slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/h264/H264TestUtil.h"
#include "support/TestMedia.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogger.h"
#include "videotools/h264/AnalyserH264.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Splits the logger's text at newlines; getline drops each '\n', and a trailing newline adds no
// empty line.
std::vector<std::string> lines(VDStringLogger& log) {
  std::vector<std::string> out;
  std::istringstream in(log.getString());
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

TEST(Analyser, ListsUnitsDelimitersAndSlicesOfAFourSliceClip) {
  VDFileStream file(testmedia::path("h264/intra_cavlc_slices4_640x360.264").c_str(), false);
  file.open();
  VDStringLogger log(200000);
  AnalyserH264 analyser(&file, nullptr, &log);
  analyser.analyse();
  file.close();
  auto l = lines(log);
  // At least 12 lines, so that the fixed indices below exist.
  ASSERT_GE(l.size(), 12u);
  EXPECT_EQ(l[0], "-----------------");
  EXPECT_EQ(l[1], "H264 Packet List");
  EXPECT_EQ(l[3], "NALU NALU_TYPE_AUD Length = 2 (0)");
  // rfind with position 0 is a prefix test, so the SPS length, which can vary, is not fixed.
  EXPECT_EQ(l[4].rfind("NALU NALU_TYPE_SPS Length = ", 0), 0u);
  EXPECT_NE(std::find(l.begin(), l.end(), "sps --> 0"), l.end());
  EXPECT_NE(std::find(l.begin(), l.end(), "pps --> 0,0,0"), l.end());
  int firsts = 0, others = 0, auds = 0;
  for (const auto& s : l) {
    if (s.find("NALU_TYPE_AUD") != std::string::npos) auds++;
    if (s.rfind("  SLICE: first_mb_in_slice = 00000, slice_type = NALU_TYPE_IDR:I2, decodeIndex = ", 0) == 0) {
      EXPECT_NE(s.find(", pps = 0"), std::string::npos);
      firsts++;
    } else if (s.rfind("  SLICE: first_mb_in_slice = ", 0) == 0) {
      EXPECT_EQ(s.find("pps"), std::string::npos);
      others++;
    }
  }
  // Intra only: every picture is an IDR picture of four slices, each behind a delimiter.
  EXPECT_EQ(auds, firsts);
  // Four slices per picture: one first slice plus three others.
  EXPECT_EQ(others, 3 * firsts);
  EXPECT_NE(log.getString(), nullptr);
  EXPECT_NE(std::string(log.getString())
                .find("  SLICE: first_mb_in_slice = 00000, slice_type = NALU_TYPE_IDR:I2, decodeIndex = 1, presIndex = 2, pps = 0"),
            std::string::npos);
}

TEST(Analyser, SliceBeforeParameterSetsAndUnnamedSliceTypes) {
  h264test::BitBuilder sps(0x67);
  sps.u(8, 66).u(8, 0).u(8, 30).ue(0).ue(0).ue(0).ue(2).ue(1).u(1, 0).ue(19).ue(14).u(1, 1).u(1, 1).u(1, 0).u(1, 0).trailing();
  h264test::BitBuilder pps(0x68);
  pps.ue(0).ue(0).u(1, 0).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0).se(0).se(0).se(0).u(1, 0).u(1, 0).u(1, 0).trailing();
  h264test::BitBuilder odd(0x41);  // slice_type 12 is not a valid type; the header still reads
  odd.ue(0).ue(12).ue(0).u(4, 0).u(6, 0).u(1, 0).u(1, 0).se(0).trailing();
  // A two-byte IDR unit comes first, before any parameter set exists; the analyser logs it and
  // skips it.
  h264test::MemoryByteStream stream(h264test::annexB({{0x65, 0x88}, sps.bytes, pps.bytes, odd.bytes}));
  VDStringLogger log(20000);
  AnalyserH264 analyser(&stream, nullptr, &log);
  analyser.analyse();
  std::string text = log.getString();
  EXPECT_NE(text.find("NALU NALU_TYPE_IDR Length = 2 (3)\nSlice Found before PPS/SPS ignoring"), std::string::npos);
  // Type 12 has no name, so it is printed as a number after NALU_TYPE_SLICE.
  EXPECT_NE(text.find("slice_type = NALU_TYPE_SLICE:12, decodeIndex = 0"), std::string::npos);

  // Without a logger the walk still reads the whole stream.
  h264test::MemoryByteStream again(h264test::annexB({sps.bytes, pps.bytes, odd.bytes}));
  AnalyserH264 silent(&again, nullptr, nullptr);
  silent.analyse();
  // isEOS shows the silent walk consumed every byte.
  EXPECT_TRUE(again.isEOS());
}

}  // namespace
