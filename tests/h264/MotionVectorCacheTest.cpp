// Tests: the decoder's neighbour motion cache against neighbour derivation from the records.
#include <gtest/gtest.h>

#include <random>

#include "videotools/h264/MotionVectorCache.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

// Named: test files of a program compile in batches.
namespace motioncachetest {

using Cache = MotionVectorCache;
using Layout = VDMacroBlock;

// A random macroblock of a P (sliceType 0) or B (1) slice with random motion in every partition
// entry, as inter prediction leaves a record: unused lists have no motion.
void randomMacroblock(VDMacroBlock& mb, int sliceType, std::mt19937& rng, bool extreme) {
  mb.clearParsed();
  mb.slice_type = sliceType;
  const bool b = sliceType == 1;
  // One draw in ten makes the macroblock intra and one in ten makes it skipped; the other eight
  // get a random coded type.
  const int kind = int(rng() % 10);
  if (kind == 0) {
    // The intra type (23 in B, 5 in P) returns before any motion is written, so the partition
    // entries keep whatever clearParsed left.
    mb.setMbType(b ? 23 : 5);  // intra
    return;
  }
  if (kind == 1) {
    mb.setSkip(true);
  } else {
    // The modulus keeps the type below the intra value, so this draws an inter type: 0 to 22 in B
    // and 0 to 4 in P.
    mb.setMbType(int(rng() % (b ? 23 : 5)));
    if (mb.NumMbPart() == 4)
      for (auto& t : mb.sub_mb_type) t = int16_t(rng() % (b ? 13 : 4));
  }
  auto value = [&] {
    if (extreme) {
      // Edge values, including both int16_t limits, check that packing and unpacking keep sign and
      // range.
      static const int16_t kEdges[] = {-32768, 32767, -1, 0, 1, -2048, 2047};
      return kEdges[rng() % 7];
    }
    return int16_t(int(rng() % 33) - 16);
  };
  for (int part = 0; part < 4; ++part)
    for (int list = 0; list < 2; ++list) {
      // This parses as (list == 0 || b) ? ... : false, so list 1 is never used in P slices, and a
      // list allowed to be used is used three times in four.
      const bool used = list == 0 || b ? rng() % 4 != 0 : false;
      mb.partition[Layout::predFlagAt(list, part)] = used;
      mb.partition[Layout::refIdxAt(list, part)] = int16_t(used ? rng() % 3 : -1);
      for (int sub = 0; sub < 4; ++sub)
        for (int c = 0; c < 2; ++c) mb.partition[Layout::mvAt(list, part, sub) + c] = used ? value() : int16_t(0);
    }
}

// An unused list reads as -1 whatever refIdx is stored, which is the form the cache is given and
// compared in.
int refOf(const VDMacroBlock& mb, int list, int part) { return mb.predFlag(list, part) ? mb.refIdx(list, part) : -1; }

// Each neighbour the cache gives for a partition equals the one derived from the records.
void expectNeighbours(VDDecoderH264& decoder, VDPicture& pic, VDMacroBlock* mb, const Cache& cache, int p, int s,
                      int subType, int x4, int y4, int w4, int lists) {
  int cells[3];
  // One cell is filled per neighbour index n that getNeighbourMotion takes (0, 1 and 2).
  cache.neighbours(x4, y4, w4, &cells[0], &cells[1], &cells[2]);
  for (int list = 0; list < lists; ++list)
    for (int n = 0; n < 3; ++n) {
      const NeighbourMotion r = decoder.getNeighbourMotion(&pic, mb, n, p, s, subType, list);
      const int ref = cache.lists[list].ref[cells[n]];
      const uint32_t mv = cache.lists[list].mv[cells[n]];
      SCOPED_TRACE(testing::Message() << "mb " << mb->mbAddr << " part " << p << " sub " << s << " list " << list
                                      << " neighbour " << n);
      // The cache marks unavailability with its own sentinel, while the record marks it with a
      // negative mbAddrN.
      ASSERT_EQ(r.mbAddrN >= 0, ref != Cache::kUnavailable);
      // Any negative reference in the cache, including the unavailable sentinel, must match the
      // record's -1.
      ASSERT_EQ(r.refIdxLXN, ref < 0 ? -1 : ref);
      ASSERT_EQ(r.mvLXN[0], Cache::mvx(mv));
      ASSERT_EQ(r.mvLXN[1], Cache::mvy(mv));
    }
}

// Walks every macroblock in decoding order as the decoder does, checking neighbours and predictors
// of each partition against the records, then keeping its motion.
void checkPicture(int sliceType, int sliceStart, unsigned seed, bool extreme) {
  std::mt19937 rng(seed);
  VDPicture pic(0);
  // The picture is 5 macroblocks wide and 4 rows high (20 in all); the % 5 and / 5 below depend on
  // that width.
  pic.setup(5, 4, 0);
  // A slice start of 3 or 6 puts the boundary inside the first or second row, so neighbours before
  // it must read as unavailable.
  if (sliceStart > 0) pic.startSlice(sliceStart);
  // Every record is filled before the walk, and the same generator then goes on to draw the refIdx
  // values that are tested.
  for (int n = 0; n < pic.PicSizeInMbs; ++n) randomMacroblock(pic.macroblocks[n], sliceType, rng, extreme);
  VDDecoderH264 decoder(nullptr);
  Cache cache;
  const int lists = sliceType == 1 ? 2 : 1;
  for (int n = 0; n < pic.PicSizeInMbs; ++n) {
    VDMacroBlock* mb = &pic.macroblocks[n];
    const int mbX = n % 5, mbY = n / 5;
    if (Layout::intraClass(mb->predClass)) {
      cache.intra(5, mbX, mbY);
      continue;
    }
    // locate must come before any prediction for this macroblock, since neighbour cells are read
    // relative to this position.
    cache.locate(5, mbX, mbY, mb->mbAddrA, mb->mbAddrB, mb->mbAddrC, mb->mbAddrD);
    // B_Skip and B_Direct_16x16 (mb_type 0) only store motion here; no predictor is compared for
    // them.
    const bool bSkipOrDirect = sliceType == 1 && (mb->isSkipped() || mb->mb_type == 0);
    // Only P_Skip and 16x16 macroblocks reach this path, because skipped macroblocks in B slices
    // were taken by bSkipOrDirect.
    if (!bSkipOrDirect && (mb->isSkipped() || mb->NumMbPart() == 1)) {
      for (int list = 0; list < lists; ++list) {
        // The refIdx is drawn apart from the record, so the predictor is tested both with and
        // without a neighbour that has a matching reference.
        const int refIdx = int(rng() % 3);
        int16_t fast[2], ref[2];
        cache.predictWhole(list, refIdx, fast);
        decoder.predictMotionVector(&pic, mb, 0, 0, list, -1, refIdx, false, ref);
        ASSERT_EQ(fast[0], ref[0]) << "mb " << n << " list " << list;
        ASSERT_EQ(fast[1], ref[1]) << "mb " << n << " list " << list;
      }
      if (mb->isSkipped()) {
        // P_Skip: zero beside an unavailable or unmoving list 0 neighbour above or left, else the median.
        const NeighbourMotion a = decoder.getNeighbourMotion(&pic, mb, 0, 0, 0, -1, 0);
        const NeighbourMotion b = decoder.getNeighbourMotion(&pic, mb, 1, 0, 0, -1, 0);
        int16_t expected[2] = {0, 0};
        if (a.mbAddrN >= 0 && b.mbAddrN >= 0 && !(a.refIdxLXN == 0 && !a.mvLXN[0] && !a.mvLXN[1]) &&
            !(b.refIdxLXN == 0 && !b.mvLXN[0] && !b.mvLXN[1]))
          decoder.predictMotionVector(&pic, mb, 0, 0, 0, -1, 0, true, expected);
        int16_t fast[2];
        cache.skipWhole(fast);
        ASSERT_EQ(fast[0], expected[0]) << "mb " << n;
        ASSERT_EQ(fast[1], expected[1]) << "mb " << n;
      }
      // The motion of partition 0, sub 0 stands for the whole macroblock.
      for (int list = 0; list < lists; ++list)
        cache.setWhole(list, refOf(*mb, list, 0), Cache::pack(mb->mv(list, 0, 0)));
      continue;
    }
    // Cells written between begin and end are seen as neighbours by later partitions of the same
    // macroblock.
    cache.begin(lists);
    const bool split = mb->NumMbPart() == 4;
    // Direct and split macroblocks walk four 8x8 quadrants; 16x8 and 8x16 macroblocks walk two
    // partitions.
    for (int p = 0; p < (bSkipOrDirect || split ? 4 : 2); ++p) {
      // The default is the quadrant origin in pixels; for example, p = 3 gives (8, 8).
      int px = 8 * (p % 2), py = 8 * (p / 2);
      if (!bSkipOrDirect && !split) mb->getMbPartPos(p, &px, &py);
      // Direct 8x8 quadrants (sub_mb_type 0 in B) store one cell per 4x4 block.
      if (bSkipOrDirect || (split && sliceType == 1 && mb->sub_mb_type[p] == 0)) {
        for (int s = 0; s < 4; ++s)
          for (int list = 0; list < lists; ++list)
            cache.set(list, px / 4 + s % 2, py / 4 + s / 2, 1, 1, refOf(*mb, list, p),
                      Cache::pack(mb->mv(list, p, s)));
        continue;
      }
      const int nSub = split ? mb->NumSubMbPart(p) : 1;
      const int w = split ? mb->SubMbPartWidth(p) : mb->MbPartWidth();
      const int h = split ? mb->SubMbPartHeight(p) : mb->MbPartHeight();
      const int subType = split ? mb->sub_mb_type[p] : -1;
      Cache::Shape shape = Cache::kMedian;
      if (!split) shape = w == 16 ? (p == 0 ? Cache::kUpper16x8 : Cache::kLower16x8)
                                  : (p == 0 ? Cache::kLeft8x16 : Cache::kRight8x16);
      for (int s = 0; s < nSub; ++s) {
        int sx = 0, sy = 0;
        if (split) mb->getSubMbPartPos(p, s, &sx, &sy);
        // Positions are in 4-pixel units; for example, p = 1 at (8, 0) with a sub at (4, 4) gives
        // x4 = 3 and y4 = 1.
        const int x4 = (px + sx) / 4, y4 = (py + sy) / 4;
        expectNeighbours(decoder, pic, mb, cache, p, s, subType, x4, y4, w / 4, lists);
        for (int list = 0; list < lists; ++list) {
          const int refIdx = int(rng() % 3);
          int16_t fast[2], ref[2];
          cache.predict(list, x4, y4, w / 4, refIdx, shape, fast);
          decoder.predictMotionVector(&pic, mb, p, s, list, subType, refIdx, false, ref);
          ASSERT_EQ(fast[0], ref[0]) << "mb " << n << " part " << p << " sub " << s << " list " << list;
          ASSERT_EQ(fast[1], ref[1]) << "mb " << n << " part " << p << " sub " << s << " list " << list;
        }
        // Motion is stored only after it has been predicted, so a partition never sees itself as a
        // neighbour.
        for (int list = 0; list < lists; ++list)
          cache.set(list, x4, y4, w / 4, h / 4, refOf(*mb, list, p), Cache::pack(mb->mv(list, p, s)));
      }
    }
    cache.end(lists);
  }
}

}  // namespace motioncachetest

// Random pictures of P and B macroblocks of every partitioning, with slices starting at the
// picture's start, inside the first row and inside the second, small and extreme vectors.
TEST(MotionVectorCache, NeighboursAndPredictorsEqualThoseFromRecords) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // Seed 3 gives sliceStart 0, seed 4 gives 3 and seed 5 gives 6.
    const int sliceStart = int(seed % 3) * 3;  // 0, 3, 6
    // Odd seeds build B pictures and even seeds build P pictures; every fifth seed uses extreme
    // vectors.
    motioncachetest::checkPicture(seed % 2 ? 1 : 0, sliceStart, seed, seed % 5 == 0);
    // A fatal assertion inside a helper only returns from that helper, so the loop checks for one
    // and stops at the first failing seed.
    if (testing::Test::HasFatalFailure()) return;
  }
}
