// Macroblock and partition types, block positions, neighbour derivation and PCM and skip records.
#include "videotools/h264/VDMacroBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#include "videotools/core/VDException.h"
#include "videotools/h264/VDPicture.h"

namespace {

// One row of the partition tables: num is the partition count (-1 for B_Skip and B_Direct_16x16,
// which getPartitionIndices splits into 8x8 quadrants of 4x4 blocks), mode0 and mode1 the modes of
// partitions 0 and 1, width and height in luma samples; the sub-macroblock tables leave mode1 at
// 0.
struct PartInfo {
  int8_t num, mode0, mode1, width, height;
};

// Tables 7-13 (P) and 7-14 (B).
const PartInfo kPTypes[5] = {
    {1, Pred_L0, PRED_NA, 16, 16}, {2, Pred_L0, Pred_L0, 16, 8}, {2, Pred_L0, Pred_L0, 8, 16},
    {4, PRED_NA, PRED_NA, 8, 8},   {4, PRED_NA, PRED_NA, 8, 8},
};
// Indexed by the inter mb_type of a B slice, 0 (B_Direct_16x16) to 22 (B_8x8); partInfo sends any
// other value to kIntra.
const PartInfo kBTypes[23] = {
    {-1, Direct, PRED_NA, 8, 8},   {1, Pred_L0, PRED_NA, 16, 16}, {1, Pred_L1, PRED_NA, 16, 16},
    {1, BiPred, PRED_NA, 16, 16},  {2, Pred_L0, Pred_L0, 16, 8},  {2, Pred_L0, Pred_L0, 8, 16},
    {2, Pred_L1, Pred_L1, 16, 8},  {2, Pred_L1, Pred_L1, 8, 16},  {2, Pred_L0, Pred_L1, 16, 8},
    {2, Pred_L0, Pred_L1, 8, 16},  {2, Pred_L1, Pred_L0, 16, 8},  {2, Pred_L1, Pred_L0, 8, 16},
    {2, Pred_L0, BiPred, 16, 8},   {2, Pred_L0, BiPred, 8, 16},   {2, Pred_L1, BiPred, 16, 8},
    {2, Pred_L1, BiPred, 8, 16},   {2, BiPred, Pred_L0, 16, 8},   {2, BiPred, Pred_L0, 8, 16},
    {2, BiPred, Pred_L1, 16, 8},   {2, BiPred, Pred_L1, 8, 16},   {2, BiPred, BiPred, 16, 8},
    {2, BiPred, BiPred, 8, 16},    {4, PRED_NA, PRED_NA, 8, 8},
};
// Tables 7-17 (P) and 7-18 (B): num, mode, width, height.
const PartInfo kPSub[4] = {
    {1, Pred_L0, 0, 8, 8}, {2, Pred_L0, 0, 8, 4}, {2, Pred_L0, 0, 4, 8}, {4, Pred_L0, 0, 4, 4}};
// Indexed by sub_mb_type in a B slice; entry 0, B_Direct_8x8, is read as four 4x4 parts.
const PartInfo kBSub[13] = {
    {4, Direct, 0, 4, 4},  {1, Pred_L0, 0, 8, 8}, {1, Pred_L1, 0, 8, 8}, {1, BiPred, 0, 8, 8},
    {2, Pred_L0, 0, 8, 4}, {2, Pred_L0, 0, 4, 8}, {2, Pred_L1, 0, 8, 4}, {2, Pred_L1, 0, 4, 8},
    {2, BiPred, 0, 8, 4},  {2, BiPred, 0, 4, 8},  {4, Pred_L0, 0, 4, 4}, {4, Pred_L1, 0, 4, 4},
    {4, BiPred, 0, 4, 4},
};
// setSkip puts mb_type at kSkippedMbType, outside every table, so partInfo answers skipped records
// before any lookup: P_Skip reads as one 16x16 list 0 partition, B_Skip as direct.
const PartInfo kPSkip = {1, Pred_L0, PRED_NA, 16, 16};
const PartInfo kBSkip = {-1, Direct, PRED_NA, 8, 8};
const PartInfo kIntra = {1, PRED_NA, PRED_NA, 16, 16};
// kBDirectSub answers a B sub_mb_type still at -1 as direct 4x4 blocks; kNoSub answers anything
// else outside the tables as one 8x8 part with no mode.
const PartInfo kBDirectSub = {4, Direct, 0, 4, 4};
const PartInfo kNoSub = {1, PRED_NA, 0, 8, 8};

// Skipped records are tested first because their predClass is MB_CLASS_SKIPPED; any intra class
// and any out-of-range inter mb_type yield kIntra, one 16x16 partition with no mode.
const PartInfo& partInfo(const VDMacroBlock& mb) {
  if (mb.isSkipped()) return mb.isB() ? kBSkip : kPSkip;
  if (mb.predClass != MB_CLASS_INTER) return kIntra;
  if (mb.isB()) return (mb.mb_type >= 0 && mb.mb_type < 23) ? kBTypes[mb.mb_type] : kIntra;
  return (mb.mb_type >= 0 && mb.mb_type < 5) ? kPTypes[mb.mb_type] : kIntra;
}

// An index outside 0..3 reads as -1; in a B slice -1, the value clearParsed leaves, means direct,
// while in a P slice -1 and values of 4 or more give kNoSub.
const PartInfo& subInfo(const VDMacroBlock& mb, int i) {
  int t = (i >= 0 && i < 4) ? mb.sub_mb_type[i] : -1;
  if (mb.isB()) {
    if (t < 0) return kBDirectSub;
    return t < 13 ? kBSub[t] : kNoSub;
  }
  if (t < 0 || t >= 4) return kNoSub;
  return kPSub[t];
}

// Zeroes Bytes with 16-byte stores written out: g++ turns memset (and a store loop) of
// these sizes into a string store whose start-up costs more than the clearing, and
// clearing runs for every macroblock parsed.
template <size_t... I>
inline void zeroStores(__m128i* p, std::index_sequence<I...>) {
  const __m128i zero = _mm_setzero_si128();
  (_mm_storeu_si128(p + I, zero), ...);
}
template <size_t Bytes>
inline void zeroBytes(void* p) {
  static_assert(Bytes % 16 == 0, "whole 16-byte stores");
  // Example: zeroBytes<160> for the 80 parsed partition entries expands to ten unaligned 16-byte
  // stores; the static_assert rejects a size that would leave a tail.
  zeroStores(static_cast<__m128i*>(p), std::make_index_sequence<Bytes / 16>{});
}

// luma4x4BlkIdx to column and row in 4x4-block units, walking the four 8x8 quadrants in turn:
// index 6, the third block of the top-right quadrant, is column 2, row 1.
const int8_t kLuma4x4X[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
const int8_t kLuma4x4Y[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

}  // namespace

// A layout change that moves these fields out of the first 64 bytes of the aligned record fails to
// compile.
static_assert(offsetof(VDMacroBlock, field) < 64 && offsetof(VDMacroBlock, sliceNum) < 64 &&
                  offsetof(VDMacroBlock, sampleSource) < 64,
              "picture set-up writes the first cache line of each record");

void VDMacroBlock::init() {
  // Only the per-record values: coded blocks, partition data and TotalCoeff counts are
  // cleared by parsing when a macroblock is read (clearParsed), so a pooled
  // picture does not zero megabytes that parsing overwrites anyway.
  mb_type = 0;
  predClass = 0;
  type = 0;
  coded_block_pattern = 0;
  QPY = 0;
  mb_qp_delta = 0;
  intra_chroma_pred_mode = 0;
  sampleSource = 0;
  sliceNum = 0;
}

// sub_mb_type goes back to -1 so a B macroblock whose sub types are never parsed reads as direct.
void VDMacroBlock::clearParsed() {
  codedBlocks = 0;
  // In the record's second cache line, which parsing writes anyway: set-up need not touch it.
  transform_size_8x8_flag = 0;
  skipped = 0;
  for (auto& s : sub_mb_type) s = -1;
  // Only the reference indices and motion vector differences are zeroed; the reference picture ids
  // after them keep their values.
  zeroBytes<kParsedEntries * sizeof(int16_t)>(partition);
  std::memset(totalCoeff, 0, sizeof(totalCoeff));
  std::memset(intraPredRequests, 0, sizeof(intraPredRequests));
}

// Clearing the flag touches only skipped: predClass, mb_type and type keep their values until
// setMbType sets them.
void VDMacroBlock::setSkip(bool flag) {
  skipped = flag ? 1 : 0;
  if (flag) {
    predClass = MB_CLASS_SKIPPED;
    mb_type = kSkippedMbType;
    type = kSkippedMbType;
  }
}

void VDMacroBlock::setMbType(int mbType) {
  mb_type = mbType;
  int intraType = -1;
  switch (slice_type) {
    case 2: case 7:
      intraType = mbType;
      break;
    case 0: case 5: case 3: case 8:
      if (mbType > 4) intraType = mbType - 5;
      break;
    case 1: case 6:
      if (mbType >= 23) intraType = mbType - 23;
      break;
    default:  // SI
      if (mbType == 0) {
        predClass = MB_CLASS_SI;
        type = 0;
        return;
      }
      intraType = mbType - 1;
      break;
  }
  // Inter types are stored as parsed; only a negative value is rejected here, and larger ones fall
  // back to kIntra in partInfo.
  if (intraType < 0) {
    if (mbType < 0) throw VDException("mb_type out of range");
    predClass = MB_CLASS_INTER;
    type = mbType;
    return;
  }
  // A corrupt stream must not index the type tables out of range.
  if (intraType > 25) throw VDException("mb_type out of range");
  // type 0 is I_NxN, 1 to 24 the Intra16x16 types isIntra16x16 tests, 25 I_PCM.
  type = intraType;
  predClass = intraType == 25 ? MB_CLASS_IPCM : MB_CLASS_INTRA;
}

// Each sample is widened to one int16 level; sampleSource 2 makes codedLevelCount report all 384,
// and no bit of codedBlocks is set.
void VDMacroBlock::setPCMSamples(const unsigned char* samples) {
  codedLevels = picture->startMacroblockLevels();
  int16_t* out = picture->levelSlot(kMaxLevels);
  for (int i = 0; i < kMaxLevels; i++) out[i] = samples[i];
  picture->advanceLevels(kMaxLevels);
  sampleSource = 2;
}

// I_NxN splits into Intra_4x4 or Intra_8x8 by the transform flag; inter and skipped records read
// the tables, so partition indices above 1 and the partitions of P_8x8 and B_8x8 give PRED_NA,
// their modes coming from SubMbPredMode.
int VDMacroBlock::MbPartPredMode(int mbPartIdx) const {
  switch (predClass) {
    case MB_CLASS_INTRA:
      if (type == 0) return transform_size_8x8_flag ? Intra_8x8 : Intra_4x4;
      return Intra_16x16;
    case MB_CLASS_IPCM:
      return PRED_NA;
    case MB_CLASS_SI:
      return Intra_4x4;
    default: {
      const PartInfo& p = partInfo(*this);
      return mbPartIdx == 0 ? int(p.mode0) : (mbPartIdx == 1 ? int(p.mode1) : int(PRED_NA));
    }
  }
}

int VDMacroBlock::NumMbPart() const { return partInfo(*this).num; }
int VDMacroBlock::MbPartWidth() const { return partInfo(*this).width; }
int VDMacroBlock::MbPartHeight() const { return partInfo(*this).height; }
int VDMacroBlock::NumSubMbPart(int i) const { return subInfo(*this, i).num; }
int VDMacroBlock::SubMbPredMode(int i) const { return subInfo(*this, i).mode0; }
int VDMacroBlock::SubMbPartWidth(int i) const { return subInfo(*this, i).width; }
int VDMacroBlock::SubMbPartHeight(int i) const { return subInfo(*this, i).height; }

// Raster addresses, then clamping: with w 11, mbAddr 11 is at the left edge (A and D -1, B 0, C 1)
// and mbAddr 10 at the right end of the top row (A 9, B and D below zero so -1, C -1). Slice
// membership is not checked.
void VDMacroBlock::setNeighbours(int w) {
  bool left = mbAddr % w == 0;
  bool right = (mbAddr + 1) % w == 0;
  mbAddrA = left ? -1 : mbAddr - 1;
  mbAddrB = mbAddr - w;
  mbAddrC = right ? -1 : mbAddrB + 1;
  mbAddrD = left ? -1 : mbAddrB - 1;
  if (mbAddrB < 0) mbAddrB = -1;
  if (mbAddrC < 0) mbAddrC = -1;
  if (mbAddrD < 0) mbAddrD = -1;
}

// The & 15 wraps a position just outside into the neighbour: (-1, 4) gives mbAddrA with xW 15, yW
// 4; any yN above 15, or xN above 15 with yN 0 or more, is unavailable.
int VDMacroBlock::getNeighbourLuma(int xN, int yN, int* xW, int* yW) const {
  int n;
  if (yN > 15) {
    n = -1;
  } else if (xN < 0) {
    n = yN < 0 ? mbAddrD : mbAddrA;
  } else if (xN <= 15) {
    n = yN < 0 ? mbAddrB : mbAddr;
  } else {
    n = yN < 0 ? mbAddrC : -1;
  }
  *xW = (xN + 16) & 15;
  *yW = (yN + 16) & 15;
  return n;
}

// The same rule for an 8x8 chroma block; MBAFF pictures are rejected before any lookup.
int VDMacroBlock::getNeighbourChroma(int xN, int yN, int* xW, int* yW) const {
  if (picture && picture->MbaffFrameFlag) throw VDException("Neighbouring for Mbaff not implemented");
  int n;
  if (yN > 7) {
    n = -1;
  } else if (xN < 0) {
    n = yN < 0 ? mbAddrD : mbAddrA;
  } else if (xN <= 7) {
    n = yN < 0 ? mbAddrB : mbAddr;
  } else {
    n = yN < 0 ? mbAddrC : -1;
  }
  *xW = (xN + 8) & 7;
  *yW = (yN + 8) & 7;
  return n;
}

void VDMacroBlock::getLuma4x4Pos(int n, int* x, int* y) {
  *x = kLuma4x4X[n & 15];
  *y = kLuma4x4Y[n & 15];
}

// Example: 16x8 idx 1 lies at (0, 8), 8x16 idx 1 at (8, 0); direct types, 8 wide, read idx as an
// 8x8 quadrant.
void VDMacroBlock::getMbPartPos(int idx, int* x, int* y) const {
  int w = MbPartWidth(), h = MbPartHeight();
  *x = w * (idx % (16 / w));
  *y = h * (idx / (16 / w));
}

// Only P_8x8, P_8x8ref0 and B_8x8 use the sub-macroblock shape, e.g. 8x4 subIdx 1 at (0, 4); other
// types read subIdx as a 4x4 quadrant, subIdx 3 at (4, 4).
void VDMacroBlock::getSubMbPartPos(int mbPartIdx, int subIdx, int* x, int* y) const {
  bool eightByEight = predClass == MB_CLASS_INTER && ((isP() && (mb_type == 3 || mb_type == 4)) ||
                                                      (isB() && mb_type == 22));
  if (eightByEight) {
    int w = SubMbPartWidth(mbPartIdx), h = SubMbPartHeight(mbPartIdx);
    *x = w * (subIdx % (8 / w));
    *y = h * (subIdx / (8 / w));
  } else {
    *x = 4 * (subIdx % 2);
    *y = 4 * (subIdx / 2);
  }
}

// x and y are luma positions inside the macroblock, 0 to 15. Example: 8x16 (P mb_type 2) at (12,
// 5) gives mbPartIdx 2 * 0 + 1 = 1 and subMbPartIdx 0; P_Skip gives 0, 0, while B_Skip gives the
// 8x8 quadrant and its 4x4 block.
void VDMacroBlock::getPartitionIndices(int x, int y, int* mbPartIdx, int* subMbPartIdx) const {
  if (predClass == MB_CLASS_INTRA || predClass == MB_CLASS_IPCM || predClass == MB_CLASS_SI) {
    *mbPartIdx = 0;
    *subMbPartIdx = 0;
    return;
  }
  // Motion-vector prediction asks this several times per partition: the type tables once.
  const PartInfo& part = partInfo(*this);
  *mbPartIdx = (16 / part.width) * (y / part.height) + x / part.width;
  if (part.num == 4) {
    const PartInfo& sub = subInfo(*this, *mbPartIdx);
    *subMbPartIdx = (8 / sub.width) * ((y % 8) / sub.height) + (x % 8) / sub.width;
  } else if (part.num < 0) {  // B_Skip, B_Direct_16x16: direct 4x4 blocks
    *subMbPartIdx = 2 * ((y % 8) / 4) + (x % 8) / 4;
  } else {
    *subMbPartIdx = 0;
  }
}

int VDMacroBlock::getNeighbourPartition(int mbPartIdx, int subMbPartIdx, int currSubMbType, int dir,
                                        int* mbPartIdxN, int* subMbPartIdxN) const {
  const PartInfo& part = partInfo(*this);
  const int perRow = 16 / part.width;
  const int x = part.width * (mbPartIdx % perRow), y = part.height * (mbPartIdx / perRow);
  int xS = 0, yS = 0;
  bool eightByEight = predClass == MB_CLASS_INTER && ((isP() && (mb_type == 3 || mb_type == 4)) ||
                                                      (isB() && mb_type == 22));
  const PartInfo& sub = subInfo(*this, mbPartIdx);
  if (eightByEight) {
    xS = sub.width * (subMbPartIdx % (8 / sub.width));
    yS = sub.height * (subMbPartIdx / (8 / sub.width));
  }
  // Width that places neighbour C: 16 for skipped and B_Direct_16x16, 16 for B_8x8 when
  // currSubMbType is 0, 4 for an unparsed B sub type, else the sub or partition width.
  int predPartWidth;
  if (isSkipped() || (isB() && predClass == MB_CLASS_INTER && mb_type == 0)) {
    predPartWidth = 16;
  } else if (isB() && eightByEight) {
    if (currSubMbType == 0) predPartWidth = 16;
    else if (sub_mb_type[mbPartIdx & 3] < 0) predPartWidth = 4;
    else predPartWidth = sub.width;
  } else if (eightByEight) {
    predPartWidth = sub.width;
  } else {
    predPartWidth = part.width;
  }
  static const int kXD[4] = {-1, 0, 0, -1};
  static const int kYD[4] = {0, -1, -1, -1};
  // dir 0 A (-1, 0), 1 B (0, -1), 2 C (predPartWidth, -1), 3 D (-1, -1); kXD's C entry is never
  // read. Example: 16x8 partition 1 with dir 2 looks at (16, 7), which is unavailable.
  int xD = dir == 2 ? predPartWidth : kXD[dir & 3];
  int yD = kYD[dir & 3];
  int xW, yW;
  int n = getNeighbourLuma(x + xS + xD, y + yS + yD, &xW, &yW);
  *mbPartIdxN = -1;
  *subMbPartIdxN = -1;
  if (n < 0) return -1;
  // Neighbours come from the picture's macroblock array; without a picture only the current
  // macroblock can answer.
  const VDMacroBlock* mbN = n == mbAddr ? this : (picture ? &picture->macroblocks[n] : nullptr);
  if (!mbN) return -1;
  int p, s;
  mbN->getPartitionIndices(xW, yW, &p, &s);
  // A partition of the current macroblock that comes later in decoding order is not available.
  if (n == mbAddr && (p > mbPartIdx || (p == mbPartIdx && s > subMbPartIdx))) return -1;
  *mbPartIdxN = p;
  *subMbPartIdxN = s;
  return n;
}
