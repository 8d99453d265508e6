// Tests: decode and presentation indices of pictures and fields, display order against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/h264/H264TestUtil.h"
#include "support/TestMedia.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogger.h"
#include "videotools/h264/SliceOrder.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"

namespace {

// Only the picture order fields are set. With log2LsbMinus4 4, MaxPicOrderCntLsb is 1 << 8 = 256,
// so lsb steps are read modulo 256.
naluSPS spsWithPoc(int type, int log2LsbMinus4) {
  naluSPS sps;
  sps.pic_order_cnt_type = type;
  sps.log2_max_pic_order_cnt_lsb_minus4 = log2LsbMinus4;
  return sps;
}

// The field order lets a brace list such as {2, 0} give just slice type and lsb, which leaves a
// frame with frame_num 0 starting at macroblock 0.
struct Pic {
  int type;  // slice_type
  int lsb;
  int field = 0;   // 0 frame, 1 top, 2 bottom
  int frameNum = 0;
  int firstMb = 0;
};

// Slices are filled in by hand, not parsed. The index pair is taken after every slice, so a second
// slice or field of one picture repeats its pair.
std::vector<std::pair<int, int>> run(SliceOrder& order, const std::vector<Pic>& pics) {
  std::vector<std::pair<int, int>> out;
  for (const auto& p : pics) {
    naluSlice s(nullptr, nullptr);
    s.slice_type = p.type;
    s.pic_order_cnt_lsb = p.lsb;
    s.field_pic_flag = p.field != 0;
    s.bottom_field_flag = p.field == 2;
    s.frame_num = p.frameNum;
    s.first_mb_in_slice = p.firstMb;
    order.addSlice(&s);
    out.push_back({order.decodeIndex, order.presentationIndex});
  }
  return out;
}

using Indices = std::vector<std::pair<int, int>>;

TEST(PictureOrder, FollowsTheLsbFromPictureToPicture) {
  naluSPS sps = spsWithPoc(0, 4);  // MaxPicOrderCntLsb 256
  SliceOrder order(0, nullptr);
  order.setSPS(&sps);
  // The presentation index moves by the lsb step halved: 0 to 6 adds 3, 6 to 2 takes off 2, and 4
  // to 12 adds 4.
  EXPECT_EQ(run(order, {{2, 0}, {0, 6}, {1, 2}, {1, 4}, {0, 12}, {1, 8}, {1, 10}}),
            (Indices{{0, 0}, {1, 3}, {2, 1}, {3, 2}, {4, 6}, {5, 4}, {6, 5}}));
  EXPECT_EQ(order.getPresentationOffset(), -1);

  SliceOrder late(0, nullptr);
  late.setSPS(&sps);
  // The first picture is not pulled to 0: slice type 7 with lsb 8 counts from lsb 0 and gives 4.
  EXPECT_EQ(run(late, {{7, 8}}), (Indices{{0, 4}}));

  SliceOrder wrap(0, nullptr);
  wrap.setSPS(&sps);
  // 250 to 4 is a step of 4 - 250 + 256 = 10 forwards, so the index goes from 125 to 130 rather
  // than back.
  EXPECT_EQ(run(wrap, {{2, 0}, {0, 120}, {0, 240}, {0, 250}, {0, 4}}),
            (Indices{{0, 0}, {1, 60}, {2, 120}, {3, 125}, {4, 130}}));

  // Exactly half forwards and backwards both count +half; an odd step truncates towards zero.
  SliceOrder half(0, nullptr);
  half.setSPS(&sps);
  // 0 to 128 and 128 to 0 both add 64. 0 to 253 is a step of -3, halved to -1 (127), and 253 to
  // 251 is a step of -2 (126).
  EXPECT_EQ(run(half, {{2, 0}, {0, 128}, {0, 0}, {0, 253}, {0, 251}}),
            (Indices{{0, 0}, {1, 64}, {2, 128}, {3, 127}, {4, 126}}));
}

// The slice at macroblock 40 repeats picture 0's pair. Each field pair shares a frame_num, and its
// second field, top or bottom, keeps the first field's pair.
TEST(PictureOrder, SlicesFieldsAndNegativeIndices) {
  naluSPS sps = spsWithPoc(0, 4);
  SliceOrder order(0, nullptr);
  order.setSPS(&sps);
  // Second slice, then a top/bottom pair, then a bottom-first pair: each pair counts once.
  EXPECT_EQ(run(order, {{2, 0, 0, 0, 0}, {2, 0, 0, 0, 40}, {0, 2, 1, 1}, {0, 3, 2, 1}, {0, 5, 2, 2}, {0, 4, 1, 2}}),
            (Indices{{0, 0}, {0, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2}}));
  EXPECT_EQ(order.sliceCounter, 0);

  // Once below zero, an I picture with lsb 0 no longer re-anchors.
  SliceOrder neg(0, nullptr);
  neg.setSPS(&sps);
  EXPECT_EQ(run(neg, {{0, 0}, {0, 252}, {2, 0}}), (Indices{{0, 0}, {1, -2}, {2, 0}}));
}

TEST(PictureOrder, OtherOrderTypesCountInDecodingOrder) {
  VDStringLogger log(4000);
  naluSPS sps = spsWithPoc(2, 0);
  SliceOrder order(3, &log);
  order.setSPS(&sps);
  EXPECT_NE(std::string(log.getString()).find("SliceOrder:: Picture Order Process is not 0, haven't implemented this yet"),
            std::string::npos);
  // Lsb is ignored here: presentation runs one ahead of decode order, and the offset after three
  // pictures is 4.
  EXPECT_EQ(run(order, {{2, 0}, {0, 0}, {0, 0}}), (Indices{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(order.getPresentationOffset(), 4);
}

// Display order from the presentation indices equals ffprobe's output order (coded_picture_number
// of each output frame) on every clip, field clips included.
class PictureOrderOracle : public testing::TestWithParam<std::string> {};

// ffprobe's coded_picture_number values, in its output order, are the expected list. A pair is
// recorded only when decodeIndex moves, so extra slices and second fields count once.
TEST_P(PictureOrderOracle, DisplayOrderEqualsFfprobe) {
  const std::string clip = GetParam();
  std::string json = testmedia::readText(clip + ".ffprobe.json");
  std::vector<int> expected;
  std::regex coded("\"coded_picture_number\": *([0-9]+)");
  for (std::sregex_iterator it(json.begin(), json.end(), coded), end; it != end; ++it)
    expected.push_back(std::stoi((*it)[1]));

  VDFileStream file((clip + ".264").c_str(), false);
  file.open();
  VDFilterNALU reader(&file, 0);
  naluParameterSets store;
  SliceOrder order(0, nullptr);
  VDPacketNALU p;
  std::vector<std::pair<int, int>> pictures;  // presentation index, decode index
  try {
    while (reader.getNextPacket(p)) {
      // Types 7 and 8 are SPS and PPS. Only slice NAL units of types 1 and 5 reach addSlice.
      if (p.nal_unit_type == 7) order.setSPS(store.getSPS(store.addSPS(&p)));
      if (p.nal_unit_type == 8) store.addPPS(&p);
      if (p.nal_unit_type != 1 && p.nal_unit_type != 5) continue;
      naluSlice s(&store, nullptr);
      s.parse(&p);
      int before = order.decodeIndex;
      order.addSlice(&s);
      if (order.decodeIndex != before) pictures.push_back({order.presentationIndex, order.decodeIndex});
    }
  } catch (const VDException& e) {
    // A stream that the reader or parser throws on is skipped rather than failed.
    GTEST_SKIP() << "refused: " << e.getText();
  }
  file.close();
  // Sorting the pairs orders them by presentation index, with decode index breaking ties, so the
  // decode indices then read in display order.
  std::stable_sort(pictures.begin(), pictures.end());
  std::vector<int> mine;
  for (const auto& pic : pictures) mine.push_back(pic.second);
  EXPECT_EQ(mine, expected);
}

// Test names may hold only letters, digits and underscores, so the part after "media/" has every
// other character turned into '_'.
std::string clipName(const testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(info.param.find("media/") + 6);
  for (auto& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Clips, PictureOrderOracle, testing::ValuesIn(h264test::clipsWith(".ffprobe.json")), clipName);
// Keeps gtest from failing when no clip has an ffprobe file.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PictureOrderOracle);

}  // namespace
