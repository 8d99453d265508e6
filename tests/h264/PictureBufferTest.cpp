// Reference lists and marking of the picture buffer on hand-made picture sequences, and the
// sample prediction of single partitions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "videotools/core/VDException.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPictures.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluPPS.h"
#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluSlice.h"

namespace {

struct Pic {
  int type;      // slice_type: 0 P, 1 B, 2 I
  int frameNum;
  int pocLsb;
  int structure = 0;  // 0 frame, 1 bottom field, 2 top field
  int refIdc = 1;
  // Counts of active references, written to the slice as count minus 1.
  int refs0 = 1, refs1 = 1;
  std::vector<ROCommand> modify0 = {};
  std::vector<AMMCommand> mmco = {};
};

// Feeds pictures to a picture buffer as the reader does; returns the lists of the last one.
class Sequence {
 public:
  // MaxFrameNum is 2^(n + 4), and the POC lsb is 8 bits, which is why the tests take POC modulo
  // 256.
  Sequence(int log2MaxFrameNumMinus4, int numRefFrames) {
    sps.log2_max_frame_num_minus4 = uint32_t(log2MaxFrameNumMinus4);
    sps.num_ref_frames = uint32_t(numRefFrames);
    sps.pic_order_cnt_type = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 4;
  }
  // Each picture gets one slice record. frames() and pocs() read that record's lists.
  VDPicture* add(const Pic& p) {
    VDPicture* picture = dpb.createPicture();
    picture->structure = p.structure;
    picture->slices.emplace_back();
    naluSlice s(nullptr, nullptr);
    s.sps = &sps;
    s.pps = &pps;
    s.slice_type = uint32_t(p.type);
    s.frame_num = uint32_t(p.frameNum);
    s.pic_order_cnt_lsb = uint32_t(p.pocLsb);
    s.field_pic_flag = p.structure != 0;
    s.bottom_field_flag = p.structure == 1;
    s.nal_ref_idc = uint32_t(p.refIdc);
    s.num_ref_idx_l0_active_minus1 = uint32_t(p.refs0 - 1);
    s.num_ref_idx_l1_active_minus1 = uint32_t(p.refs1 - 1);
    s.reorderingL0 = p.modify0;
    s.ref_pic_list_reordering_flag_l0 = !p.modify0.empty();
    s.mmcoCommands = p.mmco;
    s.adaptive_ref_pic_marking_mode_flag = !p.mmco.empty();
    dpb.setupReferenceLists(picture, &s);
    return picture;
  }
  // (frame_num, parity) of a list.
  static std::vector<std::pair<int, int>> frames(const VDPicture* p, int list) {
    std::vector<std::pair<int, int>> out;
    const VDSliceParams& sp = p->slices.back();
    // An entry without a frame store shows as frame_num -1.
    for (int k = 0; k < sp.refCount[list]; ++k)
      out.emplace_back(sp.refList[list][k].store ? int(sp.refList[list][k].store->frameNum) : -1,
                       sp.refList[list][k].parity);
    return out;
  }
  static std::vector<int> pocs(const VDPicture* p, int list) {
    std::vector<int> out;
    const VDSliceParams& sp = p->slices.back();
    for (int k = 0; k < sp.refCount[list]; ++k) out.push_back(sp.refList[list][k].poc);
    return out;
  }

  naluSPS sps;
  naluPPS pps;
  VDPictures dpb;
};

using FP = std::vector<std::pair<int, int>>;

TEST(PictureBuffer, PFrameListAfterFrameNumWrapIsByDescendingPicNum) {
  Sequence q(0, 4);  // MaxFrameNum 16
  q.add({2, 0, 0});
  for (int i = 1; i < 18; ++i) q.add({0, i % 16, (2 * i) % 256});
  VDPicture* p = q.add({0, 2, 36, 0, 1, 4});
  // Four references survive the sliding window, frames 14, 15, 0 and 1. For current frame_num 2
  // their PicNums are 1, 0, -1 and -2.
  EXPECT_EQ(Sequence::frames(p, 0), (FP{{1, 0}, {0, 0}, {15, 0}, {14, 0}}));
}

TEST(PictureBuffer, BFrameListsOrderByPictureOrderCount) {
  Sequence q(0, 4);
  q.add({2, 0, 0});
  q.add({0, 1, 4});
  q.add({0, 2, 8});
  q.add({0, 3, 16});
  VDPicture* b = q.add({1, 4, 12, 0, 0, 4, 4});
  // List 0 holds earlier POCs descending (8, 4, 0), then later ones ascending (16). List 1 starts
  // with the later ones.
  EXPECT_EQ(Sequence::pocs(b, 0), (std::vector<int>{8, 4, 0, 16}));
  EXPECT_EQ(Sequence::pocs(b, 1), (std::vector<int>{16, 8, 4, 0}));
  // Only earlier references: list 1 equals list 0, so its first two entries swap.
  Sequence r(0, 4);
  r.add({2, 0, 0});
  r.add({0, 1, 4});
  VDPicture* b2 = r.add({1, 2, 8, 0, 0, 2, 2});
  EXPECT_EQ(Sequence::pocs(b2, 0), (std::vector<int>{4, 0}));
  EXPECT_EQ(Sequence::pocs(b2, 1), (std::vector<int>{0, 4}));
}

TEST(PictureBuffer, ModificationWrapsThePredictorAndKeepsTheListLength) {
  Sequence q(0, 4);
  q.add({2, 12, 0});
  for (int f : {13, 14, 15, 0}) q.add({0, f, (2 * f) % 256});
  // CurrPicNum 1: 1 - 3 wraps to 14 (PicNum -2), then 14 + 1 = 15 (PicNum -1).
  VDPicture* p = q.add({0, 1, 40, 0, 1, 4, 1, {{0, 2}, {1, 0}}});
  // After the two moved entries the rest follow by descending PicNum: 0 (PicNum 0), then 13
  // (PicNum -3).
  EXPECT_EQ(Sequence::frames(p, 0), (FP{{14, 0}, {15, 0}, {0, 0}, {13, 0}}));
  // A command may name a reference beyond the active length.
  Sequence r(0, 4);
  r.add({2, 0, 0});
  r.add({0, 1, 2});
  r.add({0, 2, 4});
  // 3 - 3 = PicNum 0 goes first, and the list stays one entry long.
  VDPicture* p2 = r.add({0, 3, 6, 0, 1, 1, 1, {{0, 2}}});
  EXPECT_EQ(Sequence::frames(p2, 0), (FP{{0, 0}}));
  // A command naming no reference is refused.
  Sequence s(0, 4);
  s.add({2, 0, 0});
  // 1 - 6 wraps to frame_num 11, which no stored frame has.
  EXPECT_THROW(s.add({0, 1, 2, 0, 1, 1, 1, {{0, 5}}}), VDException);
}

TEST(PictureBuffer, FieldListsAlternateParityAndIncludeTheFirstField) {
  Sequence q(0, 2);
  q.add({2, 0, 0, 2});
  VDPicture* b0 = q.add({0, 0, 1, 1, 1, 1});
  EXPECT_EQ(Sequence::frames(b0, 0), (FP{{0, 2}}));  // the top field of its own frame
  VDPicture* t1 = q.add({0, 1, 4, 2, 1, 2});
  // The same parity comes first: the top field, then the bottom field of frame 0.
  EXPECT_EQ(Sequence::frames(t1, 0), (FP{{0, 2}, {0, 1}}));
  VDPicture* b1 = q.add({0, 1, 5, 1, 1, 3});
  EXPECT_EQ(Sequence::frames(b1, 0), (FP{{0, 1}, {1, 2}, {0, 2}}));
  // Operation 1 on a field: PicNum 2 * 0 + 1 (same parity, bottom) of frame 0 leaves its top field.
  VDPicture* t2 = q.add({0, 2, 8, 2, 1, 4, 1, {}, {{1, 1, {4, 0}}}});
  (void)t2;
  // The bottom field of frame 0 is gone after the marking. After (1, 2) no bottom field is left,
  // so the remaining top field follows.
  VDPicture* b2 = q.add({0, 2, 9, 1, 1, 4});
  EXPECT_EQ(Sequence::frames(b2, 0), (FP{{1, 1}, {2, 2}, {1, 2}, {0, 2}}));
}

TEST(PictureBuffer, SlidingWindowDropsTheOldestFrameAndUnsupportedOperationsAreRefused) {
  Sequence q(0, 2);
  q.add({2, 0, 0});
  q.add({0, 1, 2});
  q.add({0, 2, 4});
  VDPicture* p = q.add({0, 3, 6, 0, 1, 3});
  // With num_ref_frames 2, frame 0 leaves the window, and a third entry is padded.
  EXPECT_EQ(Sequence::frames(p, 0), (FP{{2, 0}, {1, 0}, {-1, 0}}));  // a shorter list is padded with no picture
  VDPicture* m = q.add({0, 4, 8, 0, 1, 1, 1, {}, {{5, 0, {0, 0}}}});
  (void)m;
  try {
    // Operation 5 was accepted when attached to the previous picture. The refusal comes when the
    // next picture is added.
    q.add({0, 5, 10});
    FAIL() << "operation 5 accepted";
  } catch (const VDException& e) {
    EXPECT_STREQ(e.getText(), "Adaptive Memory Control type 5 not implemented");
  }
}

// One 32 x 32 reference frame and a current picture whose first macroblock is predicted.
struct PredictionSetup {
  VDFrameStore store0, store1;
  // setup(2, 2, 0) gives 2 x 2 macroblocks, that is, 32 x 32 luma samples.
  VDPicture ref0{0}, ref1{1}, cur{2};
  VDDecoderH264 decoder;
  PredictionBlock luma{}, cb{}, cr{};

  PredictionSetup(int sliceType) {
    ref0.setup(2, 2, 0);
    ref1.setup(2, 2, 0);
    cur.setup(2, 2, 0);
    store0.frame = &ref0;
    store1.frame = &ref1;
    store1.serial = 1;
    cur.slices.emplace_back();
    VDSliceParams& sp = cur.slices.back();
    sp.refCount[0] = sp.refCount[1] = 1;
    sp.refList[0][0].store = &store0;
    sp.refList[0][0].picture = &ref0;
    sp.refList[1][0].store = &store1;
    sp.refList[1][0].picture = &ref1;
    for (int n = 0; n < 4; ++n) cur.macroblocks[n].slice_type = sliceType;
    luma.setup(16);
    cb.setup(8);
    cr.setup(8);
  }
  ~PredictionSetup() {
    store0.frame = store1.frame = nullptr;
  }
  void motion(int list, int mvx, int mvy) {
    VDMacroBlock& mb = cur.macroblocks[0];
    mb.partition[list] = 1;
    mb.partition[8 + list] = 0;
    mb.partition[(list ? 48 : 16)] = int16_t(mvx);
    mb.partition[(list ? 48 : 16) + 1] = int16_t(mvy);
  }
  void predict() {
    decoder.predictInterSamples(&cur, &cur.macroblocks[0], 0, 0, 0, 0, 16, 16, luma, cb, cr);
  }
};

TEST(InterSamples, LumaLeftOfThePictureRepeatsColumnZero) {
  PredictionSetup s(0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) s.ref0.samples[y * 32 + x] = uint8_t(x * 7 + y);
  // Luma vectors count quarter samples, so -160 is 40 columns left, past the whole picture.
  s.motion(0, -160, 0);
  s.predict();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(s.luma.at(x, y), s.ref0.samples[y * 32]) << x << "," << y;
}

TEST(InterSamples, ChromaWeightsAndBiPredictionRounding) {
  PredictionSetup s(0);
  uint8_t* cbPlane = s.ref0.samples + s.ref0.lumaSize;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) cbPlane[y * 16 + x] = uint8_t((x * 13 + y * 29) & 255);
  s.motion(0, 3, 5);
  s.predict();
  const int a = cbPlane[0], b = cbPlane[1], c = cbPlane[16], d = cbPlane[17];
  // For 4:2:0 the chroma vector counts eighth samples. Fractions 3 and 5 weight the four
  // neighbours (5 x 3) = 15, (3 x 3) = 9, (5 x 5) = 25 and (3 x 5) = 15.
  EXPECT_EQ(s.cb.at(0, 0), (15 * a + 9 * b + 25 * c + 15 * d + 32) >> 6);

  PredictionSetup bi(1);
  std::memset(bi.ref0.samples, 10, size_t(bi.ref0.lumaSize) * 3 / 2);
  std::memset(bi.ref1.samples, 11, size_t(bi.ref1.lumaSize) * 3 / 2);
  bi.motion(0, 0, 0);
  bi.motion(1, 0, 0);
  bi.predict();
  // Default bi-prediction rounds the average: (10 + 11 + 1) >> 1 = 11.
  EXPECT_EQ(bi.luma.at(5, 5), 11);
  EXPECT_EQ(bi.cr.at(3, 3), 11);

  // Implicit weights from the order counts: current 2 between 0 and 8 gives w0 48, w1 16.
  PredictionSetup w(1);
  std::memset(w.ref0.samples, 10, size_t(w.ref0.lumaSize) * 3 / 2);
  std::memset(w.ref1.samples, 110, size_t(w.ref1.lumaSize) * 3 / 2);
  w.cur.PicOrderCnt = 2;
  w.cur.slices.back().refList[0][0].poc = 0;
  w.cur.slices.back().refList[1][0].poc = 8;
  w.cur.slices.back().weighted_bipred_idc = 2;
  w.motion(0, 0, 0);
  w.motion(1, 0, 0);
  w.predict();
  // (480 + 1760 + 32) >> 6 = 2272 >> 6 = 35.
  EXPECT_EQ(w.luma.at(0, 0), (10 * 48 + 110 * 16 + 32) >> 6);
}

}  // namespace
