// Tests: compact macroblock states give calculateBS on every edge of real clips; a walk keeps them as read afresh.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/TestMedia.h"
#include "support/h264/H264TestUtil.h"
#include "videotools/h264/DeblockState.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/VDPictureSequencer.h"
#include "videotools/h264/VDPictures.h"

namespace {

// Compares every filtered edge run of every macroblock of the picture, counting them.
void compareStrengths(VDDecoderH264& decoder, VDPicture* pic, const std::string& where, int& compared) {
  // n is the raster index of the macroblock. The left neighbour n-1 exists only when n%w>0, and
  // the top neighbour n-w only when n>=w.
  const int w = pic->PicWidthInMbs;
  for (int n = 0; n < pic->PicSizeInMbs; ++n) {
    VDMacroBlock& mb = pic->macroblocks[n];
    DeblockMbState q, left, top;
    const bool field = pic->structure != 0;
    q.fill(mb, field);
    const bool hasLeft = n % w > 0, hasTop = n >= w;
    if (hasLeft) left.fill(pic->macroblocks[n - 1], field);
    if (hasTop) top.fill(pic->macroblocks[n - w], field);
    int8_t bS[2][4][4];
    uint8_t any[2];
    // Fills bS[dir][edge][run] and, for each direction, a bitmask any of the edges that have some
    // nonzero strength.
    DeblockMbState::strengths(q, hasLeft ? &left : nullptr, hasTop ? &top : nullptr, mb.transform_size_8x8_flag != 0,
                              pic->structure != 0, bS, any);
    for (int dir = 0; dir < 2; ++dir) {
      for (int e = 0; e < 4; ++e) {
        // Edge 0 is the macroblock boundary; without a neighbour there is nothing to compare.
        if (e == 0 && !(dir == 0 ? hasLeft : hasTop)) continue;
        // With 8x8 transforms the odd inner edges (4 and 12) are skipped, so their bS entries are
        // not compared.
        if (e > 0 && mb.transform_size_8x8_flag && (e & 1)) continue;
        const VDMacroBlock& p = e > 0 ? mb : pic->macroblocks[dir == 0 ? n - 1 : n - w];
        // This is the p-side column or row. For e=0, (0+3)&3=3 gives 12, the last 4x4 column of
        // the neighbour; for e=2, (2+3)&3=1 gives 4, just left of inner edge 8.
        const int pe = 4 * ((e + 3) & 3);
        for (int s = 0; s < 4; ++s) {
          // For vertical edges (dir 0) p lies at (pe, 4s) and q at (4e, 4s); for horizontal edges
          // the coordinates swap.
          const int expected = dir == 0 ? decoder.calculateBS(pic, true, p, mb, pe, 4 * s, 4 * e, 4 * s)
                                        : decoder.calculateBS(pic, false, p, mb, 4 * s, pe, 4 * s, 4 * e);
          ASSERT_EQ(bS[dir][e][s], expected) << where << " mb " << n << " dir " << dir << " edge " << e << " run " << s;
          if (expected) {
            // Only one direction is checked: a nonzero strength needs its bit set in any. A set
            // bit with all strengths zero is not flagged.
            EXPECT_TRUE(any[dir] & (1u << e)) << where << " mb " << n;
          }
          ++compared;
        }
      }
    }
  }
}

bool sameState(const DeblockMbState& a, const DeblockMbState& b) {
  if (a.intra != b.intra || a.uniform != b.uniform || a.nonZero[0] != b.nonZero[0] || a.nonZero[1] != b.nonZero[1] ||
      a.innerMotion[0] != b.innerMotion[0] || a.innerMotion[1] != b.innerMotion[1])
    return false;
  // Motion is compared for each 4x4 block only when the state is not intra.
  for (int i = 0; i < 16 && !a.intra; ++i)
    if (!DeblockMbState::sameMotion(a.motionOf(i), b.motionOf(i))) return false;
  return true;
}

// The walk's kept rows give the states read afresh from the records, also across a break in the
// walk, a macroblock left out, and a walk that starts mid-row.
void compareWalk(DeblockStateCache& cache, VDPicture* pic, const std::string& where) {
  const int w = pic->PicWidthInMbs, size = pic->PicSizeInMbs;
  const bool field = pic->structure != 0;
  // For example, size 300 breaks the walk at 100 and leaves out 150. The macroblock after the gap
  // still asks for it as its left neighbour.
  const int breakAt = size / 3, skipped = size / 2;
  for (int n = 0; n < size; ++n) {
    if (n == breakAt) cache.breakWalk();
    if (n == skipped) continue;
    VDMacroBlock& mb = pic->macroblocks[n];
    DeblockMbState fresh;
    fresh.fill(mb, field);
    ASSERT_TRUE(sameState(cache.current(pic, mb), fresh)) << where << " mb " << n;
    for (int slot = 0; slot < 2; ++slot) {
      // Slot 0 is the left neighbour and slot 1 the top one; a negative index means there is none.
      const int p = slot == 0 ? (n % w > 0 ? n - 1 : -1) : n - w;
      if (p < 0) continue;
      fresh.fill(pic->macroblocks[p], field);
      ASSERT_TRUE(sameState(cache.neighbour(pic, pic->macroblocks[p], slot), fresh))
          << where << " mb " << n << " neighbour " << p;
    }
  }
}

class DeblockStrength : public ::testing::TestWithParam<const char*> {};

// P and B pictures (partitions, sub-partitions, direct blocks, bi-prediction into one picture,
// 8x8 transforms) and field pictures, whose vertical vectors count in field rows.
TEST_P(DeblockStrength, CompactStatesGiveTheStrengthsOfTheRecords) {
  const std::string clip = GetParam();
  VDPictures dpb;
  VDDecoderH264 decoder;
  DeblockStateCache cache;
  int pictures = 0, edges = 0;
  VDPictureSequencer sequencer(
      dpb, nullptr, [&] { return dpb.createPicture(); },
      [&](VDPicture* picture) {
        // Every macroblock record is decoded before any strength is compared.
        for (int n = 0; n < picture->PicSizeInMbs; ++n) decoder.decodeMacroblock(picture, &picture->macroblocks[n]);
        compareStrengths(decoder, picture, clip + " picture " + std::to_string(pictures), edges);
        compareWalk(cache, picture, clip + " picture " + std::to_string(pictures));
        // Reference lists are released and output is drained so that frame stores can be reused
        // for later pictures.
        dpb.releaseReferenceLists(picture);
        dpb.addToOutput(picture);
        while (VDFrameStore* s = dpb.getNextOutput()) dpb.releaseOutput(s);
        ++pictures;
      });
  h264test::MemoryByteStream stream(testmedia::readFile(testmedia::path(clip)));
  std::unique_ptr<VDFilterNALU> reader(createNALReader(&stream, nullptr));
  VDPacketNALU unit;
  while (reader->getNextPacket(unit) && !HasFatalFailure()) sequencer.add(unit);
  if (HasFatalFailure()) return;
  sequencer.end();
  // Minimum counts show each clip actually produced pictures and compared edges.
  EXPECT_GT(pictures, 5);
  EXPECT_GT(edges, 1000);
}

INSTANTIATE_TEST_SUITE_P(Clips, DeblockStrength,
                         ::testing::Values("h264/cabac_8x8_ip_320x240.264", "h264/p_cabac_ref4_640x360.264",
                                           "h264/b_pyramid_cabac_640x360.264", "h264/b_pyramid_cavlc_320x240.264",
                                           "h264/b_implicit_weight_320x240.264", "fields/paff_cabac_ipb.264",
                                           "fields/paff_cabac_temporal.264"));

}  // namespace
