// Tests: sequence and picture parameter sets, aspect-ratio rewriting and slice headers, refusals included.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "support/h264/H264TestUtil.h"
#include "support/TestMedia.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/ScalingListDefaults.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"
#include "support/ThrownText.h"

using testsupport::thrownText;

using h264test::BitBuilder;
using Bytes = std::vector<uint8_t>;

namespace {

// Describes the SPS that makeSps writes. The defaults give Main profile (77), 20 x 15 macroblocks
// (320x240), progressive frames, POC type 0, and a VUI with timing 1001/60000.
struct SpsShape {
  int profile = 77;
  int id = 0;
  int widthMinus1 = 19;
  int heightMinus1 = 14;
  int frameMbsOnly = 1;
  int pocType = 0;
  bool vui = true;
  int aspectIdc = -1;  // -1: no aspect information
  int sarW = 0, sarH = 0;
  bool timing = true;
  // getFPS gives scale / (2 * tick) = 60000 / 2002 = 29.97002997 with these defaults.
  uint32_t tick = 1001, scale = 60000;
  // Written only for profile 100, as bit_depth_luma_minus8.
  int bitDepthLuma = 0;
  // High profile scaling matrix: per list -1 absent, 0 "use default" (delta -8), 1 custom (all deltas +1).
  std::vector<int> lists;
  int log2FrameNum = 0;
  int pocCycle = 0;
  // VUI after the timing: NAL HRD parameters with this many CPB entries (0: none), the bitstream
  // restriction's reorder depth and buffering (-1: no restriction), or nothing at all (cut).
  int hrdCpbs = 0;
  // buffering is written as max_dec_frame_buffering. The parser refuses a reorder depth above it
  // (see the reorder-depth test).
  int reorder = -1, buffering = 4;
  bool cutAfterTiming = false;
};

// Writes the SPS fields in bitstream order behind NAL header 0x67. Each conditional block mirrors
// a flag written just before it, so the parser must take the same branches.
std::vector<uint8_t> makeSps(const SpsShape& s) {
  BitBuilder b(0x67);
  // profile_idc, then constraint flags 0, level 40, then seq_parameter_set_id.
  b.u(8, s.profile).u(8, 0).u(8, 40).ue(s.id);
  if (s.profile == 100) {
    // chroma_format_idc 1, luma bit depth, chroma bit depth 0, transform bypass 0, then the
    // scaling-matrix flag, set when lists are given.
    b.ue(1).ue(s.bitDepthLuma).ue(0).u(1, 0).u(1, !s.lists.empty());
    for (int kind : s.lists) {
      // Each list gets a present flag. A delta of -8 from the starting scale of 8 gives next scale
      // 0, which is the standard's signal to use the default list.
      b.u(1, kind >= 0);
      if (kind == 0) b.se(-8);
      if (kind == 1)
        for (int j = 0; j < 16; j++) b.se(1);  // 4x4 lists only in these tests
    }
  }
  // After log2_max_frame_num_minus4 and the POC type, type 0 writes lsb length minus 4 = 2, which
  // gives 6-bit POC lsb.
  b.ue(s.log2FrameNum).ue(s.pocType);
  if (s.pocType == 0) b.ue(2);
  if (s.pocType == 1) {
    // POC type 1: delta_pic_order_always_zero_flag 0, two zero offsets, then the cycle length and
    // one offset per cycle entry. pocCycle 256 exercises the parser's range check.
    b.u(1, 0).se(0).se(0).ue(s.pocCycle);
    for (int i = 0; i < s.pocCycle; i++) b.se(2);
  }
  // num_ref_frames 4, no frame-num gaps, size in macroblocks, then frame_mbs_only_flag.
  b.ue(4).u(1, 0).ue(s.widthMinus1).ue(s.heightMinus1).u(1, s.frameMbsOnly);
  // mb_adaptive_frame_field_flag exists only when fields are allowed.
  if (!s.frameMbsOnly) b.u(1, 0);
  // direct_8x8_inference 1, no cropping, then the VUI flag.
  b.u(1, 1).u(1, 0).u(1, s.vui);
  if (s.vui) {
    b.u(1, s.aspectIdc >= 0);
    if (s.aspectIdc >= 0) {
      b.u(8, s.aspectIdc);
      if (s.aspectIdc == 255) b.u(16, s.sarW).u(16, s.sarH);
    }
    // Overscan, video signal and chroma location are all absent, and the timing flag follows.
    b.u(1, 0).u(1, 0).u(1, 0).u(1, s.timing);
    // fixed_frame_rate_flag is always 1 here. The rewrite tests check that it survives.
    if (s.timing) b.u(32, s.tick).u(32, s.scale).u(1, 1);
    // A cut VUI ends with trailing bits where the HRD flag should be. The parser must then keep
    // the fields already read and report no restriction.
    if (!s.cutAfterTiming) {
      b.u(1, s.hrdCpbs > 0);
      if (s.hrdCpbs > 0) {
        // cpb_cnt_minus1, bit_rate_scale 2 and cpb_size_scale 3 come first. Then each CPB gets a
        // rate, a size and a CBR flag, and four 5-bit delay and length fields close the block.
        b.ue(s.hrdCpbs - 1).u(4, 2).u(4, 3);
        for (int i = 0; i < s.hrdCpbs; i++) b.ue(1000 + i).ue(2000).u(1, 1);
        b.u(5, 23).u(5, 23).u(5, 23).u(5, 24);
      }
      b.u(1, 0);                    // no VCL HRD
      if (s.hrdCpbs > 0) b.u(1, 0);  // low_delay_hrd_flag
      // pic_struct_present 0, then the restriction flag. If the flag is set, the following fields
      // are: motion vectors over boundaries 1, max bytes 2, max bits 1, vector lengths 16/16, then
      // reorder and buffering.
      b.u(1, 0).u(1, s.reorder >= 0);
      if (s.reorder >= 0) b.u(1, 1).ue(2).ue(1).ue(16).ue(16).ue(s.reorder).ue(s.buffering);
    }
  }
  b.trailing();
  return b.bytes;
}

// Builds a PPS behind header 0x68. Slice-group types 3 to 5 add a direction flag and a change
// rate, which the slice header later uses for its change-cycle width.
std::vector<uint8_t> makePps(int id, int spsId, int entropy = 0, int weighted = 0, int bipred = 0,
                             int sliceGroupsMinus1 = 0, int mapType = 0, int changeRateMinus1 = 0) {
  BitBuilder b(0x68);
  b.ue(id).ue(spsId).u(1, entropy).u(1, 0).ue(sliceGroupsMinus1);
  if (sliceGroupsMinus1 > 0) {
    b.ue(mapType);
    if (mapType >= 3 && mapType <= 5) b.u(1, 0).ue(changeRateMinus1);
  }
  // Default active references are L0 = 2 + 1 and L1 = 1 + 1. Init QP offset 0 makes SliceQPY = 26
  // + slice_qp_delta. Chroma QP offset is -2, deblocking control is 1, and nothing follows, so
  // there is no High-profile tail.
  b.ue(2).ue(1).u(1, weighted).u(2, bipred).se(0).se(0).se(-2).u(1, 1).u(1, 0).u(1, 0).trailing();
  return b.bytes;
}

// Keeps the bytes alive for as long as the packet that reads them. false is passed where the bytes
// are already RBSP, unlike firstSps, which passes true for raw clip bytes.
struct Unit {
  std::vector<uint8_t> bytes;
  VDPacketNALU nal;
  explicit Unit(std::vector<uint8_t> b) : bytes(std::move(b)) {
    nal.setData(bytes.data(), static_cast<int>(bytes.size()), false);
  }
};

naluSPS parseSps(const SpsShape& s) {
  Unit u(makeSps(s));
  naluSPS sps;
  sps.parse(&u.nal);
  return sps;
}

TEST(ParameterSets, DerivedValuesOfTheSps) {
  SpsShape main;
  naluSPS a = parseSps(main);
  // A non-High profile SPS carries none of these fields. They take 4:2:0, 8-bit and flat lists of
  // 16.
  EXPECT_EQ(a.chroma_format_idc, 1u);
  EXPECT_EQ(a.bit_depth_luma_minus8, 0u);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(a.ScalingList4x4[i][5], 16);
    EXPECT_EQ(a.ScalingList8x8[i][63], 16);
  }
  // 20 x 16 = 320 and 15 x 16 = 240.
  EXPECT_EQ(a.getWidth(), 320u);
  EXPECT_EQ(a.getHeight(), 240u);
  EXPECT_NEAR(a.getFPS(), 29.97002997, 1e-8);
  EXPECT_FALSE(a.isInterlaced());

  // With frame_mbs_only 0 the height counts field-pair map units: (33 + 1) x 2 x 16 = 1088. The
  // width is 120 x 16 = 1920.
  SpsShape hd;
  hd.widthMinus1 = 119;
  hd.heightMinus1 = 33;
  hd.frameMbsOnly = 0;
  naluSPS b = parseSps(hd);
  EXPECT_EQ(b.getWidth(), 1920u);
  EXPECT_EQ(b.getHeight(), 1088u);
  EXPECT_TRUE(b.isInterlaced());

  // A zero tick gives 0 instead of a division by zero. With no timing, or no VUI at all, the
  // fallback is 0.5.
  SpsShape zeroTick;
  zeroTick.tick = 0;
  EXPECT_EQ(parseSps(zeroTick).getFPS(), 0.0);
  SpsShape noTiming;
  noTiming.timing = false;
  EXPECT_EQ(parseSps(noTiming).getFPS(), 0.5);
  SpsShape noVui;
  noVui.vui = false;
  naluSPS c = parseSps(noVui);
  EXPECT_EQ(c.getFPS(), 0.5);
  EXPECT_EQ(c.getAspectRatioIdc(), 0);
  // Without a VUI there is no aspect section, so no bytes are marked for a rewrite.
  EXPECT_EQ(c.aspectSectionLength, 0u);
}

TEST(ParameterSets, ReorderDepthFromTheBitstreamRestriction) {
  // flag and depth are the expected bitstream_restriction_flag and max_num_reorder_frames. A
  // reorder depth above dec_frame_buffering, or above 16, is read back as no restriction.
  struct Case {
    int hrdCpbs, reorder, buffering;
    bool cut;
    uint32_t flag, depth;
  } cases[] = {
      {0, -1, 4, false, 0, 0},  // no restriction
      {0, 2, 4, false, 1, 2},
      {3, 1, 2, false, 1, 1},   // past HRD parameters
      {0, 0, 0, false, 1, 0},
      {0, 3, 2, false, 0, 0},   // reorder beyond the buffer: not trusted
      {0, 17, 17, false, 0, 0}, // beyond any buffer
      {0, -1, 4, true, 0, 0},   // VUI ends after the timing
  };
  for (const Case& c : cases) {
    SpsShape shape;
    shape.hrdCpbs = c.hrdCpbs;
    shape.reorder = c.reorder;
    shape.buffering = c.buffering;
    shape.cutAfterTiming = c.cut;
    naluSPS sps = parseSps(shape);
    EXPECT_EQ(sps.bitstream_restriction_flag, c.flag) << c.reorder << " " << c.cut;
    EXPECT_EQ(sps.max_num_reorder_frames, c.depth) << c.reorder << " " << c.cut;
    // Timing is read before the HRD and restriction fields, so refusing or missing those must not
    // reset it.
    EXPECT_NEAR(sps.getFPS(), 29.97002997, 1e-8);  // what was read before stays
  }
}

TEST(ParameterSets, AspectRatioCodeReplacements) {
  struct Case {
    int idc, w, h, expect;
  } cases[] = {{14, 19, 14, 14}, {224, 19, 14, 1}, {151, 19, 14, 1}, {17, 117, 119, 1}, {17, 119, 67, 14}, {1, 19, 14, 1}};
  // Codes 14 and 1 are kept. Codes 224, 151 and 17 lie past the table's last code, 16. Code 17
  // becomes 1 at 1888x1920 (118 x 120 macroblocks) but 14 at 1920x1088 (120 x 68), so the result
  // depends on the picture size.
  for (const auto& c : cases) {
    SpsShape s;
    s.aspectIdc = c.idc;
    s.widthMinus1 = c.w;
    s.heightMinus1 = c.h;
    EXPECT_EQ(parseSps(s).getAspectRatioIdc(), c.expect) << c.idc;
  }
  SpsShape s;
  s.aspectIdc = 255;
  s.sarW = 4;
  s.sarH = 3;
  naluSPS sps = parseSps(s);
  unsigned w = 0, h = 0;
  // Code 255 carries the ratio explicitly, and getSAR returns those sizes.
  sps.getSAR(&w, &h);
  EXPECT_EQ(sps.getAspectRatioIdc(), 255);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 3u);
}

TEST(ParameterSets, SetAspectRatioRewritesOnlyTheAspectSection) {
  struct Case {
    int idcBefore;
    unsigned w, h;
    int growth, idcAfter;
  } cases[] = {{255, 1, 1, -4, 1}, {1, 4, 3, 4, 255}, {-1, 1, 1, 1, 1}, {-1, 16, 11, 5, 255}};
  for (const auto& c : cases) {
    SpsShape s;
    s.aspectIdc = c.idcBefore;
    s.sarW = 8;
    s.sarH = 9;
    Unit u(makeSps(s));
    naluSPS sps;
    sps.parse(&u.nal);
    // setAspectRatio edits the packet the SPS was parsed from, so its length is read before and
    // after the call.
    int before = u.nal.length;
    sps.setAspectRatio(c.w, c.h);
    EXPECT_EQ(u.nal.length - before, c.growth) << c.idcBefore;
    naluSPS again;
    again.parse(&u.nal);
    EXPECT_EQ(again.aspect_ratio_idc, static_cast<unsigned>(c.idcAfter));
    if (c.idcAfter == 255) {
      EXPECT_EQ(again.sar_width, c.w);
      EXPECT_EQ(again.sar_height, c.h);
    }
    // Timing follows the aspect section, so these values check that the bits after it were moved
    // intact.
    EXPECT_EQ(again.time_scale, 60000u);
    EXPECT_EQ(again.num_units_in_tick, 1001u);
    EXPECT_EQ(again.fixed_frame_rate_flag, 1u);
  }
  // Without a VUI there is no section to rewrite, so the bytes must stay unchanged.
  SpsShape noVui;
  noVui.vui = false;
  Unit u(makeSps(noVui));
  naluSPS sps;
  sps.parse(&u.nal);
  std::vector<uint8_t> before(u.nal.data, u.nal.data + u.nal.length);
  sps.setAspectRatio(4, 3);
  EXPECT_EQ(std::vector<uint8_t>(u.nal.data, u.nal.data + u.nal.length), before);
}

TEST(ParameterSets, SpsScalingListsFallBackToThePreviousList) {
  SpsShape s;
  s.profile = 100;
  // 4x4 lists: 0 custom, 1-2 absent, 3 "use default", 4 custom, 5 absent; 8x8 lists absent.
  s.lists = {1, -1, -1, 0, 1, -1, -1, -1};
  naluSPS sps = parseSps(s);
  // Custom list: deltas of +1 from 8 give 9, 10, 11, ...
  EXPECT_EQ(sps.ScalingList4x4[0][0], 9);
  // The last entry is 8 + 16 x 1 = 24.
  EXPECT_EQ(sps.ScalingList4x4[0][15], 24);
  // Absent lists 1 and 2 copy the list before them (fall-back rule A).
  EXPECT_EQ(0, std::memcmp(sps.ScalingList4x4[1], sps.ScalingList4x4[0], 16));
  EXPECT_EQ(0, std::memcmp(sps.ScalingList4x4[2], sps.ScalingList4x4[0], 16));
  EXPECT_TRUE(sps.UseDefaultScalingMatrixFlag[3]);
  EXPECT_EQ(0, std::memcmp(sps.ScalingList4x4[3], Default_4x4_Inter, 16));
  EXPECT_EQ(sps.ScalingList4x4[4][0], 9);
  EXPECT_EQ(0, std::memcmp(sps.ScalingList4x4[5], sps.ScalingList4x4[4], 16));
  // The first 8x8 list of each kind has no earlier list of its kind, so the absent ones take the
  // defaults.
  EXPECT_EQ(0, std::memcmp(sps.ScalingList8x8[0], Default_8x8_Intra, 64));
  EXPECT_EQ(0, std::memcmp(sps.ScalingList8x8[1], Default_8x8_Inter, 64));

  // With the matrix flag set but every list absent, lists 0 and 3 take the defaults and the rest
  // copy them.
  s.lists = {-1, -1, -1, -1, -1, -1, -1, -1};
  naluSPS none = parseSps(s);
  EXPECT_EQ(0, std::memcmp(none.ScalingList4x4[2], Default_4x4_Intra, 16));
  EXPECT_EQ(0, std::memcmp(none.ScalingList4x4[5], Default_4x4_Inter, 16));
}

TEST(ParameterSets, PpsWithoutHighProfileTail) {
  Unit u(makePps(3, 0));
  naluPPS pps;
  pps.parse(&u.nal);
  EXPECT_EQ(pps.pic_parameter_set_id, 3u);
  EXPECT_EQ(pps.transform_8x8_mode_flag, 0);
  EXPECT_EQ(pps.pic_scaling_matrix_present_flag, 0);
  // With no High-profile tail, the second chroma offset copies the first.
  EXPECT_EQ(pps.chroma_qp_index_offset, -2);
  EXPECT_EQ(pps.second_chroma_qp_index_offset, -2);
}

TEST(ParameterSets, OutOfRangeValuesAreRefused) {
  // Each shape breaks one range: id 32, 10-bit luma, 401 x 401 macroblocks,
  // log2_max_frame_num_minus4 13, and a 256-entry POC cycle.
  SpsShape id;
  id.id = 32;
  SpsShape depth;
  depth.profile = 100;
  depth.bitDepthLuma = 2;
  SpsShape size;
  size.widthMinus1 = 400;
  size.heightMinus1 = 400;
  SpsShape frameNum;
  frameNum.log2FrameNum = 13;
  SpsShape cycle;
  cycle.pocType = 1;
  cycle.pocCycle = 256;
  EXPECT_EQ(thrownText([&] { parseSps(id); }), "SPS id out of range");
  EXPECT_EQ(thrownText([&] { parseSps(depth); }), "Bit depth above 8 not implemented");
  EXPECT_EQ(thrownText([&] { parseSps(size); }), "Picture size out of range");
  EXPECT_EQ(thrownText([&] { parseSps(frameNum); }), "log2_max_frame_num_minus4 out of range");
  EXPECT_EQ(thrownText([&] { parseSps(cycle); }), "num_ref_frames_in_pic_order_cnt_cycle out of range");
  // PPS id 256 is one past the largest accepted id in this test.
  Unit pps(makePps(256, 0));
  EXPECT_EQ(thrownText([&] { naluPPS p; p.parse(&pps.nal); }), "PPS id out of range");
  // A payload that ends early is refused by the bit reader.
  std::vector<uint8_t> cut = makeSps(SpsShape());
  // Only a throw is checked here, not its text.
  cut.resize(6);
  Unit shortSps(cut);
  EXPECT_NE(thrownText([&] { naluSPS s; s.parse(&shortSps.nal); }), "");
}

TEST(ParameterSets, StoreReplacesOnlyCompleteSetsAndKeepsHeldOnesAlive) {
  naluParameterSets store;
  EXPECT_EQ(thrownText([&] { store.getSPS(0); }), "Cannot find SPS packet");
  EXPECT_EQ(thrownText([&] { store.getPPS(0); }), "Cannot find PPS packet");
  Unit sps1(makeSps(SpsShape()));
  SpsShape other;
  other.widthMinus1 = 43;
  Unit sps2(makeSps(other));
  Unit pps(makePps(0, 0));
  store.addSPS(&sps1.nal);
  store.addPPS(&pps.nal);
  EXPECT_TRUE(store.hasCurrentSets());

  // The shared reference keeps the replaced set alive after addSPS puts a new one under the same
  // id.
  std::shared_ptr<naluSPS> held = store.getSPSRef(0);
  EXPECT_EQ(store.addSPS(&sps2.nal), 0u);
  EXPECT_EQ(store.currentSPS, store.getSPS(0));
  // 44 x 16 = 704.
  EXPECT_EQ(store.getSPS(0)->getWidth(), 704u);
  EXPECT_EQ(held->getWidth(), 320u);  // still valid for whoever holds it

  std::vector<uint8_t> bad = makeSps(other);
  bad.resize(5);
  Unit broken(bad);
  // The 5-byte SPS fails mid-parse, and the stored id 0 set and currentSPS must stay as they were.
  EXPECT_NE(thrownText([&] { store.addSPS(&broken.nal); }), "");
  EXPECT_EQ(store.getSPS(0)->getWidth(), 704u);
  EXPECT_EQ(store.currentSPS, store.getSPS(0));
}

// Slices over SPS 0 (320x240 frames, frame_num 4 bits, poc lsb 6 bits) and a PPS chosen per case.
class SliceHeader : public testing::Test {
 protected:
  // Both units stay in the fixture for the whole test, so the bytes handed to the store stay
  // alive.
  void usePps(std::vector<uint8_t> ppsBytes) {
    sps = std::make_unique<Unit>(makeSps(SpsShape()));
    pps = std::make_unique<Unit>(std::move(ppsBytes));
    store.addSPS(&sps->nal);
    store.addPPS(&pps->nal);
  }
  naluParameterSets store;
  std::unique_ptr<Unit> sps, pps;
};

TEST_F(SliceHeader, ReferenceCountsFollowSliceTypeAndOverride) {
  usePps(makePps(0, 0));
  struct Case {
    int sliceType, override, l0, l1;
    unsigned expectL0, expectL1;
  } cases[] = {{0, 1, 5, -1, 5, 0}, {5, 0, -1, -1, 2, 1}, {1, 1, 3, 4, 3, 4}, {6, 0, -1, -1, 2, 1}, {7, 0, -1, -1, 0, 0}};
  for (const auto& c : cases) {
    BitBuilder b(0x41);
    // first_mb 0, the case's type, PPS 0, frame_num in 4 bits, POC lsb in 6 bits.
    b.ue(0).ue(c.sliceType).ue(0).u(4, 1).u(6, 2);
    bool isB = c.sliceType % 5 == 1, isP = c.sliceType % 5 == 0;
    // direct_spatial_mv_pred_flag, which B slices only carry.
    if (isB) b.u(1, 1);
    if (isP || isB) {
      b.u(1, c.override);
      if (c.override) {
        b.ue(c.l0);
        if (isB) b.ue(c.l1);
      }
      // No list-modification flags for L0, and none for L1 in B slices.
      b.u(1, 0);
      if (isB) b.u(1, 0);
    }
    // Header 0x41 has nal_ref_idc 2, so marking is present, and as a non-IDR slice it is a single
    // adaptive flag.
    b.u(1, 0);  // adaptive_ref_pic_marking_mode_flag
    // QP delta 3 gives 26 + 3 = 29. Deblocking idc 1 means no alpha or beta offsets follow.
    b.se(3).ue(1);
    // bits() includes the 8-bit header, and the parser's offset does not.
    size_t end = b.bits() - 8;
    b.trailing();
    Unit u(b.bytes);
    naluSlice s(&store, nullptr);
    s.parse(&u.nal);
    EXPECT_EQ(s.slice_type, static_cast<unsigned>(c.sliceType));
    EXPECT_EQ(s.num_ref_idx_l0_active_minus1, c.expectL0) << c.sliceType;
    EXPECT_EQ(s.num_ref_idx_l1_active_minus1, c.expectL1) << c.sliceType;
    EXPECT_EQ(s.SliceQPY, 29);
    EXPECT_EQ(s.sliceDataOffset, static_cast<int>(end));
    EXPECT_EQ(s.PicSizeInMbs, 300u);
    EXPECT_EQ(s.getType(), 1);
  }
}

TEST_F(SliceHeader, WeightTableIsReadThroughAndMarkingCommandsKept) {
  usePps(makePps(0, 0, 0, 1));
  BitBuilder b(0x41);
  // P slice with an override of two active references (minus1 = 1) and no modification.
  b.ue(0).ue(0).ue(0).u(4, 1).u(6, 2).u(1, 1).ue(1).u(1, 0);
  // pred_weight_table: denominators, then two references: luma weights for ref 0, chroma for ref 1.
  b.ue(5).ue(3).u(1, 1).se(-7).se(4).u(1, 0).u(1, 0).u(1, 1).se(2).se(-1).se(0).se(9);
  // dec_ref_pic_marking: operations 1, 3, 0.
  b.u(1, 1).ue(1).ue(4).ue(3).ue(2).ue(1).ue(0);
  // QP 26 - 1 = 25.
  b.se(-1).ue(1);
  size_t end = b.bits() - 8;
  b.trailing();
  Unit u(b.bytes);
  naluSlice s(&store, nullptr);
  s.parse(&u.nal);
  EXPECT_EQ(s.sliceDataOffset, static_cast<int>(end));
  // The terminating operation 0 is not kept, which leaves two commands.
  ASSERT_EQ(s.mmcoCommands.size(), 2u);
  EXPECT_EQ(s.mmcoCommands[0].operation, 1);
  EXPECT_EQ(s.mmcoCommands[0].numValues, 1);
  EXPECT_EQ(s.mmcoCommands[0].values[0], 4);
  EXPECT_EQ(s.mmcoCommands[1].operation, 3);
  EXPECT_EQ(s.mmcoCommands[1].numValues, 2);
  EXPECT_EQ(s.mmcoCommands[1].values[0], 2);
  EXPECT_EQ(s.mmcoCommands[1].values[1], 1);
  EXPECT_EQ(s.SliceQPY, 25);
}

TEST_F(SliceHeader, SliceGroupChangeCycleWidthAndRefusedGroups) {
  // 4 x 3 = 12 map units is not easy to get from the 320x240 SPS, so compute the width as the header does.
  usePps(makePps(0, 0, 0, 0, 0, 1, 4, 2));  // two groups, type 4, rate 3: 300 units -> Ceil(Log2(101)) = 7 bits
  BitBuilder b(0x41);
  b.ue(0).ue(7).ue(0).u(4, 1).u(6, 2).u(1, 0).se(0).ue(1).u(7, 100);
  size_t end = b.bits() - 8;
  b.trailing();
  Unit u(b.bytes);
  naluSlice s(&store, nullptr);
  s.parse(&u.nal);
  EXPECT_EQ(s.slice_group_change_cycle, 100u);
  EXPECT_EQ(s.sliceDataOffset, static_cast<int>(end));
  // Type 4 maps are refused, so only the header is checked for this PPS.
  EXPECT_EQ(thrownText([&] { s.mapUnitToSliceGroupMap(); }),
            "mapUnitToSliceGroupMap Not Implemented Yet for slice_group_map_type == 4");

  // This gives the smallest n with 2^n >= x for x >= 1. Zero gives 32.
  EXPECT_EQ(ceilLog2(0), 32u);
  EXPECT_EQ(ceilLog2(1), 0u);
  EXPECT_EQ(ceilLog2(2), 1u);
  EXPECT_EQ(ceilLog2(3), 2u);
  EXPECT_EQ(ceilLog2(4), 2u);
  EXPECT_EQ(ceilLog2(5), 3u);
}

TEST_F(SliceHeader, SingleGroupMapsAndOutOfRangeHeaders) {
  usePps(makePps(0, 0));
  auto header = [&](int firstMb, int qpDelta) {
    BitBuilder b(0x41);
    b.ue(firstMb).ue(7).ue(0).u(4, 1).u(6, 2).u(1, 0).se(qpDelta).ue(1).trailing();
    return b.bytes;
  };
  Unit ok(header(12, 0));
  naluSlice s(&store, nullptr);
  s.parse(&ok.nal);
  // prevMbAddr is one before first_mb_in_slice.
  EXPECT_EQ(s.prevMbAddr, 11);
  s.mapUnitToSliceGroupMap();
  // A single slice group maps all 300 macroblocks. NextMbAddress steps by one and gives 300 past
  // the last one.
  EXPECT_EQ(s.MbToSliceGroupMap.size(), 300u);
  EXPECT_EQ(s.NextMbAddress(12), 13);
  EXPECT_EQ(s.NextMbAddress(299), 300);

  // 300 equals PicSizeInMbs, one past the last address.
  Unit farMb(header(300, 0));
  EXPECT_EQ(thrownText([&] { naluSlice t(&store, nullptr); t.parse(&farMb.nal); }), "first_mb_in_slice out of range");
  // 26 + 30 = 56 is above the QP range.
  Unit badQp(header(0, 30));
  EXPECT_EQ(thrownText([&] { naluSlice t(&store, nullptr); t.parse(&badQp.nal); }), "SliceQPY out of range");
  BitBuilder noPps(0x41);
  // The slice names PPS 9, which the store never received.
  noPps.ue(0).ue(7).ue(9).trailing();
  Unit missing(noPps.bytes);
  EXPECT_EQ(thrownText([&] { naluSlice t(&store, nullptr); t.parse(&missing.nal); }), "Cannot find PPS packet");
}

}  // namespace

namespace {

Bytes fromHex(const std::string& hex) {
  Bytes out;
  // Reads pairs of hex digits. An odd last digit is dropped, and stoi throws on a non-hex pair.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// First SPS of the clip, RBSP form.
Bytes firstSps(const std::string& clip) {
  // The low 5 header bits give the NAL type, and 7 is an SPS. true makes the packet hold the RBSP,
  // which is copied out before the packet goes away.
  for (auto& n : h264test::splitAnnexB(testmedia::readFile(testmedia::path(clip))))
    if ((n.bytes[0] & 31) == 7) {
      VDPacketNALU p;
      p.setData(n.bytes.data(), static_cast<int>(n.bytes.size()), true);
      return Bytes(p.data, p.data + p.length);
    }
  // Returns empty when the clip has no SPS, which the callers assert against.
  return {};
}

// The reorder depth libavcodec takes from the same SPS (ffprobe's has_b_frames).
TEST(ParameterSets, ReorderDepthAgreesWithFfprobe) {
  // x264 states no restriction for an intra-only stream.
  const std::pair<const char*, bool> clips[] = {{"h264/b_pyramid_cabac_640x360", true},
                                                {"h264/b_implicit_weight_320x240", true},
                                                {"h264/p_cabac_ref4_640x360", true},
                                                {"h264/cavlc_ip_320x240", true},
                                                {"h264/intra_cabac_1920x1080", false}};
  for (const auto& [clip, restricted] : clips) {
    SCOPED_TRACE(clip);
    const std::vector<uint8_t> json = testmedia::readFile(testmedia::path(std::string(clip) + ".ffprobe.json"));
    const std::string text(json.begin(), json.end());
    // The key with its quote, colon and space is 16 characters, so stoi starts at the number.
    const size_t at = text.find("\"has_b_frames\": ");
    ASSERT_NE(at, std::string::npos);
    Bytes rbsp = firstSps(std::string(clip) + ".264");
    ASSERT_FALSE(rbsp.empty());
    VDPacketNALU unit;
    unit.setData(rbsp.data(), static_cast<int>(rbsp.size()), false);
    naluSPS sps;
    sps.parse(&unit);
    EXPECT_EQ(sps.bitstream_restriction_flag, restricted ? 1u : 0u);
    // Without a restriction the SPS states no depth, so only the flag is compared.
    if (restricted) {
      EXPECT_EQ(int(sps.max_num_reorder_frames), std::stoi(text.substr(at + 16)));
    }
  }
}

// The same SPS rewritten by ffmpeg: `ffmpeg -i CLIP -c copy -bsf:v h264_metadata=sample_aspect_ratio=W/H`
// (escaped bytes as written; ffmpeg picks the table code for a ratio that has one).
TEST(ParameterSets, SetAspectRatioAgreesWithFfmpegsRewrite) {
  struct Case {
    const char* clip;
    unsigned w, h;
    const char* ffmpegSps;
  } cases[] = {
      {"h264/cavlc_ip_320x240.264", 4, 3, "6742c00ddb0507ec3840000003004000000c83c50ab8"},
      {"h264/sar4x3_1440x1080.264", 1, 1, "67640028acb200b4044fcb80880000030008000003019078c19240"},
      {"h264/cabac_8x8_ip_320x240.264", 16, 11, "6764000dacb60a0fd820800000030080000019078a1570"},
  };
  // Sample aspect ratios of the standard's Table E-1, codes 0 to 16, where 0 is unspecified.
  static const unsigned tableE1[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                          {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                          {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    Bytes original = firstSps(c.clip);
    ASSERT_FALSE(original.empty());
    VDPacketNALU mine;
    mine.setData(original.data(), static_cast<int>(original.size()), false);
    naluSPS sps;
    // The rewrite edits `mine` in place, so the second parse reads the rewritten bytes.
    sps.parse(&mine);
    sps.setAspectRatio(c.w, c.h);
    naluSPS rewritten;
    rewritten.parse(&mine);

    Bytes theirs = fromHex(c.ffmpegSps);
    VDPacketNALU ref;
    ref.setData(theirs.data(), static_cast<int>(theirs.size()), true);
    naluSPS expected;
    expected.parse(&ref);

    // Ratios are compared instead of codes, because this rewrite may write 255 with 4/3 where
    // ffmpeg writes code 14.
    unsigned sarW = rewritten.sar_width, sarH = rewritten.sar_height;
    if (rewritten.aspect_ratio_idc != 255) {
      sarW = tableE1[rewritten.aspect_ratio_idc][0];
      sarH = tableE1[rewritten.aspect_ratio_idc][1];
    }
    // Keeps the table index in range.
    ASSERT_LE(expected.aspect_ratio_idc, 16u);
    EXPECT_EQ(sarW, tableE1[expected.aspect_ratio_idc][0]);
    EXPECT_EQ(sarH, tableE1[expected.aspect_ratio_idc][1]);
    // Everything after the aspect section reads the same.
    EXPECT_EQ(rewritten.getWidth(), expected.getWidth());
    EXPECT_EQ(rewritten.getHeight(), expected.getHeight());
    EXPECT_EQ(rewritten.overscan_info_present_flag, expected.overscan_info_present_flag);
    EXPECT_EQ(rewritten.video_signal_type_present_flag, expected.video_signal_type_present_flag);
    EXPECT_EQ(rewritten.chroma_loc_info_present_flag, expected.chroma_loc_info_present_flag);
    EXPECT_EQ(rewritten.num_units_in_tick, expected.num_units_in_tick);
    EXPECT_EQ(rewritten.time_scale, expected.time_scale);
    EXPECT_EQ(rewritten.fixed_frame_rate_flag, expected.fixed_frame_rate_flag);
    // For 1:1 both sides write code 1, so the lengths and bytes can match exactly.
    if (c.w == 1 && c.h == 1) {
      // Same code, same length: the rewrite is byte for byte ffmpeg's.
      EXPECT_EQ(Bytes(mine.data, mine.data + mine.length), Bytes(ref.data, ref.data + ref.length));
    }
  }
}

}  // namespace
