// Tests: reconstruction of hand-made intra pictures, refusals, and deblocking edges and strengths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "videotools/core/VDException.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

// A frame of intra macroblocks made by hand, as parsing would leave it.
struct HandPicture {
  VDPicture pic{0};
  HandPicture(int wMbs, int hMbs, int structure = 0) {
    pic.setup(wMbs, hMbs, structure);
    for (auto& row : pic.scalingLists4x4) std::memset(row, 16, 16);
    for (auto& row : pic.scalingLists8x8) std::memset(row, 16, 64);
    pic.slices.resize(1);
    pic.slices[0].slice_type = 2;
    for (int n = 0; n < pic.PicSizeInMbs; ++n) {
      VDMacroBlock& mb = pic.macroblocks[n];
      mb.clearParsed();  // as parsing starts every record
      mb.slice_type = 2;
      mb.setMbType(3);  // I_16x16_2_0_0: DC prediction, no coded blocks
      mb.QPY = 28;
    }
    pic.complete = 1;
  }
  uint8_t luma(int x, int y) const { return pic.samples[y * pic.width + x]; }
  uint8_t cb(int x, int y) const { return pic.samples[pic.lumaSize + y * pic.width / 2 + x]; }
  uint8_t cr(int x, int y) const { return pic.samples[pic.crOffset + y * pic.width / 2 + x]; }
};

TEST(DecoderReconstruction, FlatDCPictureIs128) {
  HandPicture h(3, 2);
  VDDecoderH264 decoder;
  decoder.decodePicture(&h.pic);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(h.luma(x, y), 128);
  EXPECT_EQ(h.cb(23, 15), 128);
  EXPECT_EQ(h.cr(0, 0), 128);
}

TEST(DecoderReconstruction, Intra16x16DCResidualAndChromaOffsets) {
  HandPicture h(1, 1);
  VDMacroBlock& mb = h.pic.macroblocks[0];
  mb.setMbType(7);  // I_16x16_2_1_0: DC prediction, chroma DC coded
  // As parsing leaves them: luma DC, then Cb DC and Cr DC, each with one level.
  mb.codedLevels = h.pic.startMacroblockLevels();
  for (int n : {16, 4, 4}) {
    h.pic.levelSlot(n)[0] = 4;  // one DC level: every 4x4 block gets the same flat residual
    ASSERT_TRUE(h.pic.keepLevels(n));
  }
  mb.codedBlocks = VDMacroBlock::kCodedLumaDC | VDMacroBlock::kCodedChromaDC;
  h.pic.slices[0].chroma_qp_index_offset = 0;
  h.pic.slices[0].second_chroma_qp_index_offset = 12;  // Cr quantised differently
  VDDecoderH264 decoder;
  decoder.decodePicture(&h.pic);
  // QP 28: LS = 16 * 16 = 256 at m 4; f = 4: dcY = (4 * 256) >> (6 - 4) ... k = 4 -> (1024 + 2) >> 2 = 256.
  // residual (256 + 32) >> 6 = 4.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(h.luma(x, y), 132);
  EXPECT_NE(h.cb(0, 0), h.cr(0, 0));
  EXPECT_EQ(h.cb(0, 0), h.cb(7, 7));
}

TEST(DecoderReconstruction, RefusesWhatItCannotDecode) {
  HandPicture h(2, 1);
  VDDecoderH264 decoder;
  h.pic.macroblocks[1].setMbType(25);  // I_PCM in an I slice
  try {
    decoder.decodePicture(&h.pic);
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "PCM not implemented yet");
  }
  HandPicture partial(2, 1);
  partial.pic.complete = 0;
  EXPECT_THROW(decoder.decodePicture(&partial.pic), VDException);
}

// Two macroblocks side by side, left 100 and right 110, both intra: the
// shared edge gets bS 4 and is smoothed; with idc 1 nothing changes.
struct EdgeCase {
  int idc;
  int structure;
  bool changed;
};

TEST(DecoderDeblocking, MacroblockEdgeFlags) {
  for (EdgeCase c : {EdgeCase{0, 0, true}, EdgeCase{1, 0, false}, EdgeCase{2, 0, true}}) {
    HandPicture h(2, 1, c.structure);
    h.pic.slices[0].disable_deblocking_filter_idc = c.idc;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) h.pic.samples[y * 32 + x] = x < 16 ? 100 : 110;
    VDDecoderH264 decoder;
    for (int n = 0; n < 2; ++n) decoder.deblockMacroBlock(&h.pic, &h.pic.macroblocks[n]);
    EXPECT_EQ(h.luma(15, 5) != 100, c.changed) << "idc " << c.idc;
  }
  // idc 2 with the right macroblock starting a new slice keeps the slice edge.
  HandPicture h(2, 1);
  h.pic.slices.resize(2);
  h.pic.slices[0].disable_deblocking_filter_idc = 2;
  h.pic.slices[1].disable_deblocking_filter_idc = 2;
  h.pic.macroblocks[1].sliceNum = 1;
  h.pic.startSlice(1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) h.pic.samples[y * 32 + x] = x < 16 ? 100 : 110;
  VDDecoderH264 decoder;
  for (int n = 0; n < 2; ++n) decoder.deblockMacroBlock(&h.pic, &h.pic.macroblocks[n]);
  EXPECT_EQ(h.luma(15, 5), 100);
  EXPECT_EQ(h.luma(16, 5), 110);
}

TEST(DecoderDeblocking, IntraStrengthsInFramesAndFields) {
  VDDecoderH264 decoder;
  for (int structure : {0, 2}) {
    HandPicture h(1, 2, structure);
    VDMacroBlock& top = h.pic.macroblocks[0];
    VDMacroBlock& bottom = h.pic.macroblocks[1];
    EXPECT_EQ(decoder.calculateBS(&h.pic, true, top, bottom, 15, 0, 0, 0), 4);
    EXPECT_EQ(decoder.calculateBS(&h.pic, false, top, bottom, 0, 15, 0, 0), structure ? 3 : 4);
    EXPECT_EQ(decoder.calculateBS(&h.pic, true, bottom, bottom, 3, 0, 4, 0), 3);
  }
}

TEST(DecoderDeblocking, InterStrengthsFollowCoefficientsAndMotion) {
  VDDecoderH264 decoder;
  HandPicture h(2, 1);
  VDMacroBlock& p = h.pic.macroblocks[0];
  VDMacroBlock& q = h.pic.macroblocks[1];
  for (VDMacroBlock* m : {&p, &q}) {
    m->slice_type = 0;
    m->setMbType(0);  // P_L0_16x16
    m->partition[0] = 1;    // predFlagL0
    m->partition[VDMacroBlock::refPicIdAt(0, 0)] = 7;  // the picture list 0 refers to
  }
  EXPECT_EQ(decoder.calculateBS(&h.pic, true, p, q, 15, 0, 0, 0), 0);
  q.partition[16 + 1] = 3;  // vertical component 3 quarter samples apart
  EXPECT_EQ(decoder.calculateBS(&h.pic, true, p, q, 15, 0, 0, 0), 0);
  q.partition[16 + 1] = 4;
  EXPECT_EQ(decoder.calculateBS(&h.pic, true, p, q, 15, 0, 0, 0), 1);
  q.partition[16 + 1] = 0;
  q.partition[VDMacroBlock::refPicIdAt(0, 0)] = 8;  // another reference picture
  EXPECT_EQ(decoder.calculateBS(&h.pic, true, p, q, 15, 0, 0, 0), 1);
  q.partition[VDMacroBlock::refPicIdAt(0, 0)] = 7;
  q.codedBlocks = 1;  // coefficients in q's block 0
  q.coded_block_pattern = 1;
  EXPECT_EQ(decoder.calculateBS(&h.pic, true, p, q, 15, 0, 0, 0), 2);
  EXPECT_EQ(decoder.calculateBS(&h.pic, true, p, q, 15, 4, 0, 4), 0);  // block 2 has none

  HandPicture f(2, 1, 1);  // in a field 2 quarter field rows already count
  for (int n = 0; n < 2; ++n) {
    VDMacroBlock& m = f.pic.macroblocks[n];
    m.slice_type = 0;
    m.setMbType(0);
    m.partition[0] = 1;
    m.partition[VDMacroBlock::refPicIdAt(0, 0)] = 7;
  }
  f.pic.macroblocks[1].partition[16 + 1] = 2;
  EXPECT_EQ(decoder.calculateBS(&f.pic, true, f.pic.macroblocks[0], f.pic.macroblocks[1], 15, 0, 0, 0), 1);
}

}  // namespace
