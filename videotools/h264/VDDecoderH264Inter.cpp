// Inter prediction of VDDecoderH264: motion vector prediction, P_Skip, B
// direct (spatial and temporal, in field pictures) and the walk over a
// macroblock's partitions; the sample interpolation is in VDDecoderH264InterSamples.cpp.
#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "videotools/core/VDException.h"
#include "videotools/h264/SampleClip.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

using Layout = VDMacroBlock;

// B_Skip and B_Direct_16x16.
inline bool directMacroblock(const VDMacroBlock* mb) {
  // A skipped B macroblock counts as direct as well, so predictInter gives both kinds four 8x8
  // quadrants of derived motion.
  return mb->isB() && (mb->isSkipped() || (mb->predClass == MB_CLASS_INTER && mb->mb_type == 0));
}
// The 8x8 forms of the standard's tables (P_8x8, P_8x8ref0, B_8x8): each quadrant carries its own
// sub_mb_type and sub-partitions.
inline bool eightByEight(const VDMacroBlock* mb) {
  return mb->predClass == MB_CLASS_INTER &&
         ((mb->isP() && (mb->mb_type == 3 || mb->mb_type == 4)) || (mb->isB() && mb->mb_type == 22));
}

// With both indices non-negative it gives the smaller; otherwise the larger, so an unavailable -1
// loses to any real index. Examples: (1, 0) gives 0, (-1, 2) gives 2, (-1, -1) stays -1.
inline int minPositive(int x, int y) { return (x >= 0 && y >= 0) ? (x < y ? x : y) : (x > y ? x : y); }

// The middle value is the sum less the smallest and the largest: (3, -2, 7) sums to 8, and 8 + 2 -
// 7 = 3. The inputs are 16-bit vector components, so the sum fits an int.
inline int median3(int a, int b, int c) {
  const int mn = a < b ? (a < c ? a : c) : (b < c ? b : c);
  const int mx = a > b ? (a > c ? a : c) : (b > c ? b : c);
  return a + b + c - mn - mx;
}

// The median rule of clause 8.4.1.3.1 over the three neighbours (C already replaced by D).
void medianPrediction(const NeighbourMotion& a, const NeighbourMotion& bIn, const NeighbourMotion& cIn, int refIdx,
                      int16_t* mvp) {
  const bool onlyA = bIn.mbAddrN < 0 && cIn.mbAddrN < 0 && a.mbAddrN >= 0;
  const NeighbourMotion& b = onlyA ? a : bIn;
  const NeighbourMotion& c = onlyA ? a : cIn;
  // Exactly one neighbour using refIdx gives its vector unchanged; none, two or three give the
  // component-wise median. A neighbour that exists but is intra or does not use the list still
  // counts here, with index -1 and a zero vector.
  const int matches = (a.refIdxLXN == refIdx) + (b.refIdxLXN == refIdx) + (c.refIdxLXN == refIdx);
  if (matches == 1) {
    const NeighbourMotion& only = a.refIdxLXN == refIdx ? a : b.refIdxLXN == refIdx ? b : c;
    mvp[0] = only.mvLXN[0];
    mvp[1] = only.mvLXN[1];
    return;
  }
  mvp[0] = int16_t(median3(a.mvLXN[0], b.mvLXN[0], c.mvLXN[0]));
  mvp[1] = int16_t(median3(a.mvLXN[1], b.mvLXN[1], c.mvLXN[1]));
}

// getNeighbourMotion into r, which the caller keeps: returning the small record by value made
// its halves go through the stack with narrow stores and wide loads, which stall.
// A, B, C, D of a partition 16 samples wide at the macroblock's top-left (what getNeighbourPartition
// gives then): fixed positions, always in other macroblocks, so no partition of the current one.
inline int wholeWidthNeighbour(const VDMacroBlock* mb, int n, int* pN, int* sN) {
  // Luma positions inside each neighbour macroblock: A's (15, 0) in the left one, B's and C's (0,
  // 15) in the one above or above-right, D's (15, 15) in the one above-left.
  static const int kX[4] = {15, 0, 0, 15}, kY[4] = {0, 15, 15, 15};
  const int addr = n == 0 ? mb->mbAddrA : n == 1 ? mb->mbAddrB : n == 2 ? mb->mbAddrC : mb->mbAddrD;
  *pN = *sN = -1;
  // No neighbour: the return is -1 and both partition indices stay -1.
  if (addr < 0 || !mb->picture) return -1;
  mb->picture->macroblocks[addr].getPartitionIndices(kX[n], kY[n], pN, sN);
  return addr;
}

// whole: the partition is 16 samples wide at the macroblock's top-left (P_Skip, B_Skip, direct
// 16x16, the macroblock-wide look-ups of spatial direct, 16x16 and the upper 16x8).
inline __attribute__((always_inline)) void neighbourMotion(VDPicture* pic, const VDMacroBlock* mb, int n, int p,
                                                           int s, int currSubMbType, int list, NeighbourMotion& r,
                                                           bool whole = false) {
  // Starts as "not available": address -1, index -1, zero vector; every early return below leaves
  // some of these.
  r.mbAddrN = -1;
  r.refIdxLXN = -1;
  r.mvLXN[0] = r.mvLXN[1] = 0;
  int pN = -1, sN = -1;
  int addr;
  if (whole) {
    addr = wholeWidthNeighbour(mb, n, &pN, &sN);
    // When C is not available, D takes its place in both branches.
    if (addr < 0 && n == 2) addr = wholeWidthNeighbour(mb, 3, &pN, &sN);
  } else {
    addr = mb->getNeighbourPartition(p, s, currSubMbType, n, &pN, &sN);
    if (addr < 0 && n == 2) addr = mb->getNeighbourPartition(p, s, currSubMbType, 3, &pN, &sN);
  }
  if (addr < 0) return;
  r.mbAddrN = addr;
  // A neighbour inside the current macroblock is read from its record, where deriveMotion has
  // already written the motion of the partitions decoded before.
  const VDMacroBlock* mbN = addr == mb->mbAddr ? mb : &pic->macroblocks[addr];
  // An intra neighbour, or one without a partition at that position, keeps its address but no
  // reference, which the median rule treats differently from no neighbour.
  if (Layout::intraClass(mbN->predClass) || pN < 0) return;
  if (!mbN->predFlag(list, pN)) return;
  r.refIdxLXN = mbN->refIdx(list, pN);
  // A partition without sub-partitions answers -1, and its vector is kept at sub-partition 0.
  const int base = Layout::mvAt(list, pN, sN < 0 ? 0 : sN);
  r.mvLXN[0] = mbN->partition[base];
  r.mvLXN[1] = mbN->partition[base + 1];
}

// Throws when the index lies outside the slice's list or its entry has no frame store; the slice
// number was checked in decodeInterMacroblock before any of this runs.
const RefListEntry& entryOf(VDPicture* pic, const VDMacroBlock* mb, int list, int refIdx) {
  const VDSliceParams& sp = pic->slices[size_t(mb->sliceNum)];
  if (refIdx < 0 || refIdx >= sp.refCount[list] || !sp.refList[list][refIdx].store)
    throw VDException("Reference picture missing");
  return sp.refList[list][refIdx];
}

}  // namespace

void VDDecoderH264::decodeInterMacroblock(VDPicture* picture, VDMacroBlock* mb) {
  // Every later look-up of pic->slices goes by this index without checking it again.
  if (mb->sliceNum < 0 || mb->sliceNum >= int(picture->slices.size())) throw VDException("Macroblock without slice");
  // Only the entries parsing wrote: fixed sizes keep both as a few vector moves.
  int16_t parsed[Layout::kParsedEntries];
  // deriveMotion overwrites these same slots with derived motion, so the parsed reference indices
  // and vector differences are read from this copy.
  std::memcpy(parsed, mb->partition, sizeof(parsed));
  // Vector stores: a string store (what memset becomes here) stalls the stores that follow it. The
  // compiler turns a loop storing a known zero into one all the same; it cannot once the value
  // comes out of an empty asm.
  static_assert(Layout::kParsedEntries % 8 == 0 && Layout::kInterEntries - Layout::kRefPicId == 8);
  // Zeroes the parsed entries and the eight reference-picture ids, sixteen bytes at a time; the
  // static_assert makes these stores cover the entries exactly.
  __m128i zero = _mm_setzero_si128();
  __asm__("" : "+x"(zero));
  for (int k = 0; k < Layout::kParsedEntries; k += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mb->partition + k), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(mb->partition + Layout::kRefPicId), zero);
  // Components without residual are predicted straight into the picture; the others into the
  // prediction blocks, from which reconstruction adds their residual.
  const int cbpLuma = mb->isSkipped() ? 0 : mb->coded_block_pattern & 15;
  constexpr uint32_t kChroma = VDMacroBlock::kCodedChromaDC | VDMacroBlock::kCodedChromaAC;
  const bool chromaResidual = !mb->isSkipped() && (mb->codedBlocks & kChroma) != 0;
  const int stride = picture->width, cStride = stride / 2;
  const int mbX = mb->mbAddr % picture->PicWidthInMbs, mbY = mb->mbAddr / picture->PicWidthInMbs;
  // Example: mbX 3 and mbY 2 put the luma origin 32 rows down and 48 samples right, and the chroma
  // origin (cAt) 16 rows down and 24 right.
  uint8_t* mbLuma = picture->samples + mbY * 16 * stride + mbX * 16;
  const size_t cAt = size_t(mbY) * 8 * cStride + size_t(mbX) * 8;
  // The sample rows written are not cached: a line holds four macroblocks' luma rows and eight's
  // chroma rows, asked for when the first of them is four ahead.
  const int aheadX = mbX + 4;
  // mbLuma + 64 is the luma of the macroblock four to the right; in chroma, 32 bytes ahead is four
  // macroblocks too, and one 64-byte line holds eight, hence the second test. With mbX 4, aheadX
  // is 8 and both are asked for; the 1 asks for writing.
  if ((aheadX & 3) == 0 && aheadX < picture->PicWidthInMbs) {
    for (int y = 0; y < 16; ++y) __builtin_prefetch(mbLuma + 64 + y * stride, 1);
    if ((aheadX & 7) == 0) {
      for (int y = 0; y < 8; ++y) {
        __builtin_prefetch(picture->samples + picture->lumaSize + cAt + 32 + y * cStride, 1);
        __builtin_prefetch(picture->samples + picture->crOffset + cAt + 32 + y * cStride, 1);
      }
    }
  }
  // By default prediction goes into the 16x16 and 8x8 blocks; a component without residual is
  // redirected to the picture, saving a copy.
  InterTarget target = InterTarget::of(predLuma, predCb, predCr, mbX, mbY);
  if (!cbpLuma) {
    target.plane[0] = mbLuma;
    target.stride[0] = stride;
  }
  if (!chromaResidual) {
    target.plane[1] = picture->samples + picture->lumaSize + cAt;
    target.plane[2] = picture->samples + picture->crOffset + cAt;
    target.stride[1] = target.stride[2] = cStride;
  }
  predictInter(picture, mb, parsed, target);
  if (cbpLuma) {
    // Quadrants without coded residual take the prediction as it is, a row at a time.
    for (int q = 0; q < 4; ++q) {
      const int qx = 8 * (q % 2), qy = 8 * (q / 2);
      if (!((cbpLuma >> q) & 1)) {
        for (int y = 0; y < 8; ++y)
          std::memcpy(mbLuma + (qy + y) * stride + qx, predLuma.samples + (qy + y) * 16 + qx, 8);
        continue;
      }
      // predLuma's x0 and y0 point reconstruction at the quadrant inside the prediction block.
      if (mb->transform_size_8x8_flag) {
        predLuma.x0 = qx;
        predLuma.y0 = qy;
        reconstructLuma8x8(picture, mb, q, predLuma, mbLuma);
        continue;
      }
      // The four 4x4 blocks of quadrant q are numbered 4q to 4q+3, and getLuma4x4TopLeftPos turns
      // each number into its position.
      for (int b = 4 * q; b < 4 * q + 4; ++b) {
        int x, y;
        VDPicture::getLuma4x4TopLeftPos(b, &x, &y);
        predLuma.x0 = x;
        predLuma.y0 = y;
        reconstructLuma4x4(picture, mb, b, predLuma, mbLuma);
      }
    }
    // predLuma is set up as in the constructor again, since the loop moved its x0 and y0.
    predLuma.setup(16);
  }
  // Chroma prediction stayed in predCb and predCr here, and reconstruction adds the residual and
  // writes the picture.
  if (chromaResidual) {
    reconstructChroma(picture, mb, predCb, 0, picture->samples + picture->lumaSize + cAt);
    reconstructChroma(picture, mb, predCr, 1, picture->samples + picture->crOffset + cAt);
  }
}

void VDDecoderH264::predictInter(VDPicture* pic, VDMacroBlock* mb, const int16_t* parsed, const InterTarget& target) {
  if (pic->MbaffFrameFlag) throw VDException("MBaff not implemented");
  // The spatial direct cache is keyed on the record's address, which may hold another macroblock
  // now, so it is cleared for each macroblock.
  spatial.mb = nullptr;
  const int widthInMbs = pic->PicWidthInMbs;
  const int mbX = target.mbX, mbY = target.mbY;
  const bool bSlice = mb->isB();
  const int lists = bSlice ? 2 : 1;
  motionCache.locate(widthInMbs, mbX, mbY, mb->mbAddrA, mb->mbAddrB, mb->mbAddrC, mb->mbAddrD);
  const bool skipped = mb->isSkipped();
  const bool direct16 = directMacroblock(mb);
  const bool split = eightByEight(mb);
  // One partition over the macroblock: its neighbours and edges without the cells.
  if ((skipped && !bSlice) || (!skipped && !direct16 && !split && mb->NumMbPart() == 1)) {
    PartitionMotion m;
    deriveMotion(pic, mb, 0, 0, parsed, m);
    // A list the partition does not use is stored with index -1.
    for (int list = 0; list < lists; ++list)
      motionCache.setWhole(list, m.predFlag[list] ? m.refIdx[list] : -1, MotionVectorCache::pack(m.mv[list]));
    predictInterSamples16x16(pic, mb, target);
    return;
  }
  // begin and end enclose the per-cell updates that keep makes.
  motionCache.begin(lists);
  // The derived motion of a block becomes a neighbour of the partitions after it.
  auto keep = [&](const PartitionMotion& m, int x, int y, int w, int h) {
    for (int list = 0; list < lists; ++list)
      motionCache.set(list, x / 4, y / 4, w / 4, h / 4, m.predFlag[list] ? m.refIdx[list] : -1,
                      MotionVectorCache::pack(m.mv[list]));
  };
  const int numParts = direct16 ? 4 : skipped ? 1 : mb->NumMbPart();
  int partW = 16, partH = 16;
  if (!direct16 && !skipped && !split) {
    partW = mb->MbPartWidth();
    partH = mb->MbPartHeight();
  }
  for (int p = 0; p < numParts; ++p) {
    // Besides direct 16x16, a B_8x8 quadrant with sub_mb_type 0 is direct as well.
    const bool directSub = direct16 || (split && bSlice && mb->sub_mb_type[p] == 0);
    int px, py;
    if (direct16 || split) {
      px = 8 * (p % 2);
      py = 8 * (p / 2);
    } else {
      // For 16x8, partition 1 lies 8 rows down (px 0, py 8); for 8x16, 8 samples right.
      px = partW == 16 ? 0 : 8 * p;
      py = partH == 16 ? 0 : 8 * p;
    }
    if (directSub) {
      PartitionMotion m[4];
      // Direct motion is derived per 4x4 block, and each is stored before the next, so neighbour
      // look-ups can see it.
      for (int s = 0; s < 4; ++s) {
        deriveMotion(pic, mb, p, s, parsed, m[s]);
        keep(m[s], px + 4 * (s % 2), py + 4 * (s / 2), 4, 4);
      }
      // When all four vector pairs agree, one 8x8 prediction with sub-block 0's motion replaces
      // four 4x4 ones.
      bool uniform = true;
      for (int s = 1; s < 4 && uniform; ++s)
        uniform = std::memcmp(m[s].mv, m[0].mv, sizeof(m[0].mv)) == 0;
      if (uniform) {
        predictInterSamples(pic, mb, p, 0, px, py, 8, 8, target);
      } else {
        for (int s = 0; s < 4; ++s)
          predictInterSamples(pic, mb, p, s, px + 4 * (s % 2), py + 4 * (s / 2), 4, 4, target);
      }
      continue;
    }
    int nSub = 1, w = partW, h = partH;
    if (split) {
      nSub = mb->NumSubMbPart(p);
      w = mb->SubMbPartWidth(p);
      h = mb->SubMbPartHeight(p);
    }
    for (int s = 0; s < nSub; ++s) {
      PartitionMotion m;
      int sx = 0, sy = 0;
      if (split) {
        // Sub-partitions go in rows of 8 / w: for 4x8 (8 / w = 2), s 1 sits at (4, 0); for 8x4 (8
        // / w = 1), s 1 sits at (0, 4).
        sx = w * (s % (8 / w));
        sy = h * (s / (8 / w));
      }
      deriveMotion(pic, mb, p, s, parsed, m, px + sx, py + sy, w, h);
      keep(m, px + sx, py + sy, w, h);
      predictInterSamples(pic, mb, p, s, px + sx, py + sy, w, h, target);
    }
  }
  motionCache.end(lists);
}

// m is reset first, so any list or component that the branch below leaves alone ends up unused
// with a zero vector.
void VDDecoderH264::deriveMotion(VDPicture* pic, VDMacroBlock* mb, int p, int s, const int16_t* parsed,
                                 PartitionMotion& m, int x, int y, int w, int h) {
  m = PartitionMotion();
  const bool bSlice = mb->isB();
  if (!bSlice && mb->isSkipped()) {
    deriveSkipMotion(pic, mb, m);
  } else if (bSlice && (directMacroblock(mb) || (eightByEight(mb) && mb->sub_mb_type[p] == 0))) {
    deriveDirectMotion(pic, mb, p, s, m);
  } else {
    const bool split = mb->NumMbPart() == 4;
    const int mode = split ? mb->SubMbPredMode(p) : mb->MbPartPredMode(p);
    MotionVectorCache::Shape shape = MotionVectorCache::kMedian;
    // 16x8 and 8x16 partitions take the directional predictors; every other shape takes the
    // median.
    if (!split && w == 16 && h == 8) shape = p == 0 ? MotionVectorCache::kUpper16x8 : MotionVectorCache::kLower16x8;
    else if (!split && w == 8 && h == 16) shape = p == 0 ? MotionVectorCache::kLeft8x16 : MotionVectorCache::kRight8x16;
    for (int list = 0; list < (bSlice ? 2 : 1); ++list) {
      // A partition uses list 0 for Pred_L0 or BiPred, list 1 for Pred_L1 or BiPred.
      const bool used = mode == BiPred || mode == (list ? Pred_L1 : Pred_L0);
      if (!used) {
        m.refIdx[list] = -1;
        continue;
      }
      m.predFlag[list] = 1;
      m.refIdx[list] = parsed[Layout::refIdxAt(list, p)];
      int16_t mvp[2];
      // The predictor comes from motionCache, in 4x4 cells; a whole 16x16 partition has its own
      // call.
      if (w == 16 && h == 16) motionCache.predictWhole(list, m.refIdx[list], mvp);
      else motionCache.predict(list, x / 4, y / 4, w / 4, m.refIdx[list], shape, mvp);
      const int base = Layout::mvAt(list, p, s);
      // Adding in 16 unsigned bits wraps like the 16-bit result: a predictor of 32767 plus a
      // difference of 1 gives -32768.
      m.mv[list][0] = int16_t(uint16_t(mvp[0]) + uint16_t(parsed[base]));
      m.mv[list][1] = int16_t(uint16_t(mvp[1]) + uint16_t(parsed[base + 1]));
    }
    // A P macroblock never uses list 1.
    if (!bSlice) m.refIdx[1] = -1;
  }
  for (int list = 0; list < 2; ++list) {
    mb->partition[Layout::predFlagAt(list, p)] = m.predFlag[list];
    // Unused lists are written as flag 0, index -1, zero vector and id 0; a used one takes the id
    // of its list entry, and entryOf throws when that reference is missing.
    mb->partition[Layout::refIdxAt(list, p)] = m.predFlag[list] ? m.refIdx[list] : int16_t(-1);
    const int base = Layout::mvAt(list, p, s);
    mb->partition[base] = m.predFlag[list] ? m.mv[list][0] : int16_t(0);
    mb->partition[base + 1] = m.predFlag[list] ? m.mv[list][1] : int16_t(0);
    mb->partition[Layout::refPicIdAt(list, p)] =
        m.predFlag[list] ? entryOf(pic, mb, list, m.refIdx[list]).id : int16_t(0);
  }
}

// P_Skip: list 0 at index 0 with the vector skipWhole fills; list 1 unused.
void VDDecoderH264::deriveSkipMotion(VDPicture*, VDMacroBlock*, PartitionMotion& m) {
  m.refIdx[0] = 0;
  m.predFlag[0] = 1;
  m.refIdx[1] = -1;
  motionCache.skipWhole(m.mv[0]);
}

// The same as the inline helper, by value, always with the partition-by-partition neighbour rules.
NeighbourMotion VDDecoderH264::getNeighbourMotion(VDPicture* pic, VDMacroBlock* mb, int n, int p, int s,
                                                  int currSubMbType, int list) {
  NeighbourMotion r;
  neighbourMotion(pic, mb, n, p, s, currSubMbType, list, r);
  return r;
}

void VDDecoderH264::predictMotionVector(VDPicture* pic, VDMacroBlock* mb, int p, int s, int list, int currSubMbType,
                                        int refIdx, bool medianOnly, int16_t* mvp) {
  // Reads the neighbours from the pictures' records rather than motionCache; only the first
  // partition of a 16-wide partitioning uses the fixed macroblock-wide positions.
  const bool whole = p == 0 && s == 0 && mb->NumMbPart() != 4 && mb->MbPartWidth() == 16;
  NeighbourMotion a, b, c;
  neighbourMotion(pic, mb, 0, p, s, currSubMbType, list, a, whole);
  neighbourMotion(pic, mb, 1, p, s, currSubMbType, list, b, whole);
  neighbourMotion(pic, mb, 2, p, s, currSubMbType, list, c, whole);
  if (!medianOnly && mb->NumMbPart() == 2) {
    const int w = mb->MbPartWidth(), h = mb->MbPartHeight();
    const NeighbourMotion* pick = nullptr;
    // 16x8: the upper partition takes B, the lower A; 8x16: the left takes A, the right C, but
    // only when that neighbour uses the same reference index, else the median decides.
    if (w == 16 && h == 8) pick = p == 0 ? &b : &a;
    else if (w == 8 && h == 16) pick = p == 0 ? &a : &c;
    if (pick && pick->refIdxLXN == refIdx) {
      mvp[0] = pick->mvLXN[0];
      mvp[1] = pick->mvLXN[1];
      return;
    }
  }
  medianPrediction(a, b, c, refIdx, mvp);
}

ColocatedInfo VDDecoderH264::findColocated(VDPicture* pic, VDMacroBlock* mb, int p, int s) {
  // Throws unless list 1's first entry has a non-zero parity and a picture that is a field without
  // MBAFF, and the current picture is a field.
  const RefListEntry& e = entryOf(pic, mb, 1, 0);
  if (e.parity == 0 || !e.picture || e.picture->structure == 0 || e.picture->MbaffFrameFlag)
    throw VDException("Frames & Complimentary Field Pairs not implemented");
  if (pic->structure == 0) throw VDException("Colocation Not Implemented for mixed mode");
  ColocatedInfo col;
  col.colPic = e.picture;
  // The co-located macroblock has the same address, which the size check below requires.
  col.mbAddrCol = mb->mbAddr;
  if (col.colPic->PicSizeInMbs != pic->PicSizeInMbs) throw VDException("Colocated picture of another size");
  // With direct_8x8_inference_flag, 5p picks one block per quadrant (0, 5, 10, 15) for all four
  // sub-blocks; without it, 4p + s gives each its own.
  const int blk = pic->direct_8x8_inference_flag ? 5 * p : 4 * p + s;
  // The co-located picture's records are gone once it is deblocked: its motion is kept apart.
  if (col.colPic->colocated.size() != size_t(pic->PicSizeInMbs) * 16 ||
      (!pic->direct_8x8_inference_flag && col.colPic->direct_8x8_inference_flag))
    throw VDException("Colocated picture without motion");
  const ColocatedMotion& m = col.colPic->colocated[size_t(col.mbAddrCol) * 16 + size_t(blk)];
  col.mvCol[0] = m.mv[0];
  col.mvCol[1] = m.mv[1];
  col.refIdxCol = m.refIdx;
  col.refIdCol = m.refId;
  return col;
}

void VDDecoderH264::deriveDirectMotion(VDPicture* pic, VDMacroBlock* mb, int p, int s, PartitionMotion& m) {
  const VDSliceParams& sp = pic->slices[size_t(mb->sliceNum)];
  if (sp.direct_spatial_mv_pred_flag) {
    // The spatial reference indices and predictors are derived once per macroblock and reused for
    // all its direct blocks.
    if (spatial.mb != mb) {
      spatial.mb = mb;
      const int subType = eightByEight(mb) ? 0 : -1;
      // The same three neighbours give each list's reference index and its median predictor.
      for (int list = 0; list < 2; ++list) {
        NeighbourMotion a, b, c;
        neighbourMotion(pic, mb, 0, 0, 0, subType, list, a, true);
        neighbourMotion(pic, mb, 1, 0, 0, subType, list, b, true);
        neighbourMotion(pic, mb, 2, 0, 0, subType, list, c, true);
        // The smallest non-negative index of A, B and C: -1, 1 and 0 give 0.
        spatial.refIdx[list] = int16_t(minPositive(a.refIdxLXN, minPositive(b.refIdxLXN, c.refIdxLXN)));
        spatial.mvp[list][0] = spatial.mvp[list][1] = 0;
        if (spatial.refIdx[list] >= 0) medianPrediction(a, b, c, spatial.refIdx[list], spatial.mvp[list]);
      }
    }
    // No neighbour uses either list: both lists use index 0 with zero vectors, left from the reset
    // in deriveMotion.
    if (spatial.refIdx[0] < 0 && spatial.refIdx[1] < 0) {
      m.refIdx[0] = m.refIdx[1] = 0;
      m.predFlag[0] = m.predFlag[1] = 1;
      return;
    }
    const ColocatedInfo col = findColocated(pic, mb, p, s);
    // The co-located block counts as still when list 1's first entry is short-term, its index is 0
    // and both components lie within -1 to 1.
    const bool colZero = entryOf(pic, mb, 1, 0).shortTerm && col.refIdxCol == 0 && col.mvCol[0] >= -1 &&
                         col.mvCol[0] <= 1 && col.mvCol[1] >= -1 && col.mvCol[1] <= 1;
    for (int list = 0; list < 2; ++list) {
      m.refIdx[list] = spatial.refIdx[list];
      m.predFlag[list] = spatial.refIdx[list] >= 0;
      // A list at index 0 over a still co-located block keeps the zero vector; the others take the
      // spatial predictor.
      if (spatial.refIdx[list] < 0 || (spatial.refIdx[list] == 0 && colZero)) continue;
      m.mv[list][0] = spatial.mvp[list][0];
      m.mv[list][1] = spatial.mvp[list][1];
    }
    return;
  }

  // Temporal.
  const ColocatedInfo col = findColocated(pic, mb, p, s);
  // List 1 is always index 0; list 0 takes the entry holding the same picture id as the co-located
  // block's reference, or stays 0 when the co-located block is intra.
  m.refIdx[0] = m.refIdx[1] = 0;
  m.predFlag[0] = m.predFlag[1] = 1;
  if (col.refIdxCol >= 0) {
    if (col.vertMvScale != 0) throw VDException("MapColToList0(refIdxCol) not implemented for current vertMvScale");
    int found = -1;
    for (int k = 0; k < sp.refCount[0]; ++k)
      if (sp.refList[0][k].store && sp.refList[0][k].id == col.refIdCol) {
        found = k;
        break;
      }
    if (found < 0) throw VDException("Temporal direct reference not in list 0");
    m.refIdx[0] = int16_t(found);
  }
  const RefListEntry& e0 = entryOf(pic, mb, 0, m.refIdx[0]);
  const RefListEntry& e1 = entryOf(pic, mb, 1, 0);
  // A long-term list 0 reference or a zero distance copies mvCol to list 0 and leaves list 1 at
  // zero; td therefore never divides by zero below.
  if (!e0.shortTerm || e1.poc - e0.poc == 0) {
    m.mv[0][0] = col.mvCol[0];
    m.mv[0][1] = col.mvCol[1];
    return;
  }
  // Example: current POC 4, list 0 at 0, list 1 at 8: tb 4, td 8, tx 2048, scale (8192 + 32) >> 6
  // = 128.
  const int tb = clip3(-128, 127, pic->PicOrderCnt - e0.poc);
  const int td = clip3(-128, 127, e1.poc - e0.poc);
  const int tx = (16384 + std::abs(td / 2)) / td;
  const int scale = clip3(-1024, 1023, (tb * tx + 32) >> 6);
  for (int c = 0; c < 2; ++c) {
    // With scale 128 and mvCol (10, -6): list 0 gets (1408 >> 8, -640 >> 8) = (5, -3), the shift
    // rounding down, and list 1 gets (5 - 10, -3 + 6) = (-5, 3).
    m.mv[0][c] = int16_t((scale * col.mvCol[c] + 128) >> 8);
    m.mv[1][c] = int16_t(m.mv[0][c] - col.mvCol[c]);
  }
}
