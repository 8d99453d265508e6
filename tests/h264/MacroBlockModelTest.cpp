// Tests: picture geometry, macroblock neighbours, types and partitions, coded-block flags, scaling lists.
#include <gtest/gtest.h>

#include "videotools/core/VDException.h"
#include "videotools/h264/VDCodedBlockFlags.h"
#include "videotools/h264/VDPicture.h"

namespace {

// Started as parsing starts a record: reused records keep what an earlier picture parsed.
VDMacroBlock& mbAt(VDPicture& p, int addr, int sliceType) {
  VDMacroBlock& mb = p.macroblocks[addr];
  // Cleared first because address 0 is reused across the type cases below and would otherwise keep
  // the previous case's state.
  mb.clearParsed();
  mb.slice_type = sliceType;
  return mb;
}

}  // namespace

TEST(MacroBlockModel, PictureGeometryAndPlanes) {
  VDPicture p(0);
  // 120 x 68 macroblocks give 1920 x 1088 luma samples, 2088960 in all. crOffset 2611200 is that
  // plus a quarter of it, 522240, so one quarter-size Cb plane precedes Cr.
  p.setup(120, 68, 0);
  EXPECT_EQ(p.getWidth(), 1920);
  EXPECT_EQ(p.getHeight(), 1088);
  EXPECT_EQ(p.lumaSize, 2088960);
  EXPECT_EQ(p.crOffset, 2611200);
  EXPECT_EQ(p.PicSizeInMbs, 8160);
  EXPECT_THROW(p.setup(0, 10, 0), VDException);
}

TEST(MacroBlockModel, NeighboursAtEdgesAndAfterSliceStart) {
  VDPicture p(0);
  p.setup(120, 10, 0);
  const VDMacroBlock& left = p.macroblocks[120];
  // Address 120 begins row 1 of a 120-wide picture, so A and D fall off its left edge.
  EXPECT_EQ(left.mbAddrA, -1);
  EXPECT_EQ(left.mbAddrD, -1);
  EXPECT_EQ(left.mbAddrB, 0);
  EXPECT_EQ(p.macroblocks[239].mbAddrC, -1);
  EXPECT_EQ(p.macroblocks[5].mbAddrB, -1);
  EXPECT_EQ(p.macroblocks[5].mbAddrC, -1);
  EXPECT_EQ(p.macroblocks[5].mbAddrD, -1);
  // Once a slice starts at 130, any neighbour with a lower address is unavailable. Addresses 130
  // to 249 have their above neighbours at 10 to 129. The above-right of 249 and the above-left of
  // 251 are both 130.
  p.startSlice(130);
  EXPECT_EQ(p.macroblocks[130].mbAddrA, -1);
  for (int n = 130; n <= 249; n++) EXPECT_EQ(p.macroblocks[n].mbAddrB, -1) << n;
  EXPECT_EQ(p.macroblocks[250].mbAddrB, 130);
  EXPECT_EQ(p.macroblocks[248].mbAddrC, -1);
  EXPECT_EQ(p.macroblocks[249].mbAddrC, 130);
  EXPECT_EQ(p.macroblocks[250].mbAddrD, -1);
  EXPECT_EQ(p.macroblocks[251].mbAddrD, 130);
}

// Records readied one at a time by parsing must match the whole-picture set-up, for a field
// and for slices starting mid-row, at the row's start and at the picture's start.
TEST(MacroBlockModel, RecordReadiedForParsingMatchesSetUp) {
  for (int structure : {0, 1}) {
    // With 7 macroblocks a row, 5 and 12 start slices mid-row, 7 at a row start and 0 at the
    // picture start.
    for (int first : {0, 5, 7, 12}) {
      VDPicture expected(0), parsed(1);
      expected.setup(7, 4, structure);
      expected.startSlice(first);
      parsed.setupForParsing(7, 4, structure);
      parsed.currentSliceStart = first;
      // Each address is readied one by one with slice type 6. It must come back as the picture's
      // own record, with the set-up neighbours and its parsed fields zeroed.
      for (int n = first; n < parsed.PicSizeInMbs; n++) {
        const VDMacroBlock& want = expected.macroblocks[n];
        VDMacroBlock* got = parsed.prepareRecord(n, 6);
        ASSERT_EQ(got, &parsed.macroblocks[n]);
        EXPECT_EQ(got->picture, &parsed);
        EXPECT_EQ(got->slice_type, 6);
        EXPECT_EQ(got->mbAddr, n);
        EXPECT_EQ(got->field, want.field);
        const int gotN[4] = {got->mbAddrA, got->mbAddrB, got->mbAddrC, got->mbAddrD};
        const int wantN[4] = {want.mbAddrA, want.mbAddrB, want.mbAddrC, want.mbAddrD};
        for (int k = 0; k < 4; k++)
          EXPECT_EQ(gotN[k], wantN[k]) << "structure " << structure << ", first " << first << ", mb " << n << ", "
                                       << "ABCD"[k];
        EXPECT_EQ(got->predClass, 0);
        EXPECT_EQ(got->coded_block_pattern, 0);
        EXPECT_EQ(got->QPY, 0);
      }
    }
  }
}

TEST(MacroBlockModel, MbTypeClasses) {
  VDPicture p(0);
  p.setup(2, 2, 0);
  struct Case {
    int sliceType, mbType, cls, type;
  } cases[] = {
      {0, 30, MB_CLASS_IPCM, 25}, {0, 5, MB_CLASS_INTRA, 0}, {4, 0, MB_CLASS_SI, 0},
      {7, 25, MB_CLASS_IPCM, 25}, {6, 23, MB_CLASS_INTRA, 0}, {1, 22, MB_CLASS_INTER, 22},
      {2, 13, MB_CLASS_INTRA, 13},
  };
  for (const Case& c : cases) {
    VDMacroBlock& mb = mbAt(p, 0, c.sliceType);
    mb.setMbType(c.mbType);
    EXPECT_EQ(mb.predClass, c.cls) << c.sliceType << " " << c.mbType;
    EXPECT_EQ(mb.type, c.type) << c.sliceType << " " << c.mbType;
  }
  VDMacroBlock& mb = mbAt(p, 0, 2);
  // 26 lies past the last I-slice type and throws.
  EXPECT_THROW(mb.setMbType(26), VDException);
  mb.setMbType(13);  // I_16x16_0_0_1: luma 15, chroma 0
  EXPECT_EQ(mb.CodedBlockPatternLuma(), 15);
  EXPECT_EQ(mb.CodedBlockPatternChroma(), 0);
  mb.setMbType(12);  // I_16x16_3_2_0
  EXPECT_EQ(mb.CodedBlockPatternLuma(), 0);
  EXPECT_EQ(mb.CodedBlockPatternChroma(), 2);
  EXPECT_EQ(mb.MbPartPredMode(0), Intra_16x16);
}

TEST(MacroBlockModel, PartitionsAndNeighbourPartitions) {
  VDPicture p(0);
  p.setup(2, 2, 0);
  VDMacroBlock& a = mbAt(p, 2, 1);
  a.setMbType(22);  // B_8x8
  a.sub_mb_type[0] = 0; a.sub_mb_type[1] = 4; a.sub_mb_type[2] = 5; a.sub_mb_type[3] = 12;
  EXPECT_EQ(a.NumMbPart(), 4);
  EXPECT_EQ(a.NumSubMbPart(1), 2);
  EXPECT_EQ(a.SubMbPredMode(0), Direct);
  int x, y;
  // Sub-macroblock 1 has type 4 with two parts; part 1 starts 4 rows down within it.
  a.getSubMbPartPos(1, 1, &x, &y);
  EXPECT_EQ(x, 0); EXPECT_EQ(y, 4);
  int pi, si;
  // Sample (12, 12) lies in the bottom-right 8x8, whose type 12 places it in part 3.
  a.getPartitionIndices(12, 12, &pi, &si);
  EXPECT_EQ(pi, 3); EXPECT_EQ(si, 3);
  VDMacroBlock& cur = mbAt(p, 3, 1);
  cur.setMbType(5);  // B_L0_L0_8x16
  // A of partition 0 lies in macroblock 2 at (15, 0): sub-macroblock 1, its first 8x4.
  int n = cur.getNeighbourPartition(0, 0, -1, 0, &pi, &si);
  EXPECT_EQ(n, 2); EXPECT_EQ(pi, 1); EXPECT_EQ(si, 0);
  // A of partition 1 is partition 0 of the same macroblock.
  n = cur.getNeighbourPartition(1, 0, -1, 0, &pi, &si);
  EXPECT_EQ(n, 3); EXPECT_EQ(pi, 0);
  // B of partition 0 is above the picture.
  EXPECT_EQ(cur.getNeighbourPartition(0, 0, -1, 1, &pi, &si), 1);
  VDMacroBlock& skip = mbAt(p, 0, 0);
  // A skipped macroblock in slice type 0 predicts from list 0 over the whole 16-wide block.
  skip.setSkip(true);
  EXPECT_EQ(skip.MbPartPredMode(0), Pred_L0);
  EXPECT_EQ(skip.MbPartWidth(), 16);
}

TEST(MacroBlockModel, CodedBlockFlagStoreRows) {
  VDCodedBlockFlags f;
  // Rows here are four macroblocks wide, so addresses 1, 5 and 9 fall in rows 0, 1 and 2.
  f.init(4);
  ResidualIndex r{2, 5, 0};
  // A flag never set reads -1.
  EXPECT_EQ(f.get(1, r), -1);
  f.set(true, 1, r);
  EXPECT_EQ(f.get(1, r), 1);
  f.set(false, 5, ResidualIndex{4, 1, 3});
  EXPECT_EQ(f.get(5, ResidualIndex{4, 1, 3}), 0);
  EXPECT_EQ(f.get(1, r), 1);
  f.set(true, 9, r);  // row 2: row 0 leaves the store
  // An evicted row reads 0, not the -1 of a flag never set.
  EXPECT_EQ(f.get(1, r), 0);
  EXPECT_EQ(f.get(5, ResidualIndex{4, 1, 3}), 0);
  EXPECT_EQ(f.get(9, ResidualIndex{5, 0, 0}), 1);
}

TEST(MacroBlockModel, ScalingListCopyToScanOrder) {
  unsigned char raster[16], zz[16];
  for (int i = 0; i < 16; i++) raster[i] = (unsigned char)i;
  memcpyPPS(zz, raster, 16);
  EXPECT_EQ(zz[2], 4);   // raster 4 (x 0, y 1) is scan position 2
  EXPECT_EQ(zz[15], 15);
  // A length of 32 throws.
  EXPECT_THROW(memcpyPPS(zz, raster, 32), VDException);
}
TEST(MacroBlockModel, PictureAsFrame) {
  // 32 x 16 luma followed by two 16 x 8 chroma planes, each byte holding its index mod 256.
  unsigned char yuv[32 * 16 * 3 / 2];
  for (unsigned i = 0; i < sizeof(yuv); i++) yuv[i] = (unsigned char)(i & 255);
  VDPicture p(32, 16, yuv);
  VDFrame& f = p;
  EXPECT_EQ(f.getType(), (VDFrameType{2, VDSampleType{101, 0}}));
  EXPECT_EQ(f.getFrameCount(), 1u);
  EXPECT_EQ(f.getWidth(), 32u);
  // At (3, 5), Y lies at 5 * 32 + 3 = 163. The chroma sample (1, 2) lies at 512 + 2 * 16 + 1 = 545
  // in Cb and 128 further on in Cr, all taken mod 256.
  auto& s = static_cast<VDSampleYUV&>(f.getSample(3, 5));
  EXPECT_EQ(s.Y, (5 * 32 + 3) & 255);
  EXPECT_EQ(s.Cb, (512 + 2 * 16 + 1) & 255);
  EXPECT_EQ(s.Cr, (512 + 128 + 2 * 16 + 1) & 255);
  EXPECT_EQ(s.getType(), (VDSampleType{101, 0}));
  // setSample must throw with exactly this text.
  try {
    f.setSample(0, 0, s);
    FAIL();
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "SetSample not implemented");
  }
}
