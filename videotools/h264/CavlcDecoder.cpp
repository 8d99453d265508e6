// CAVLC decoding of one slice: Exp-Golomb elements and residual blocks with their nC from the neighbours.
#include "videotools/h264/CavlcDecoder.h"

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/BlockNeighbours.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluSlice.h"

using blockneighbours::lumaAbove;
using blockneighbours::lumaLeft;
using blockneighbours::quarterNeighbour;

// The slice pointer passed to the base is null here, so slice_type comes only from the argument.
CavlcDecoder::CavlcDecoder(VDPicture* p, int sliceType, VDLogger* sink)
    : EntropyDecoder(nullptr, p, sink), slice_type(sliceType) {
  construct();
}

CavlcDecoder::CavlcDecoder(naluSlice* s, VDPicture* p, VDLogger* sink)
    : EntropyDecoder(s, p, sink), slice_type(int(s->slice_type)) {
  construct();
}

void CavlcDecoder::construct() {
  // With no picture the MBAFF check is skipped; an MBAFF picture is refused at construction,
  // before any element is read.
  if (picture && picture->MbaffFrameFlag) throw VDException("Macroblock Adaptive Field thing not implemented");
}

// Flags are single bits, rem_intra4x4_pred_mode is three bits, ue(v) elements above 64 and se(v)
// elements beyond ±2^24 throw, and coded_block_pattern goes through the intra or inter mapping of
// the parser.
int CavlcDecoder::decode(SyntaxElementType type, VDParser& p, ResidualIndex* r) {
  switch (type) {
    case SE_MbFieldDecodingFlag:
    case SE_PrevIntra4x4PredModeFlag:
    case SE_TransformSize8x8Flag:
      return int(p.u1());
    case SE_RemIntra4x4PredMode:
      return int(p.u(3));
    case SE_MbType:
    case SE_IntraChromaPredMode:
    case SE_SubMbType: {
      uint32_t v = p.ue();
      // Beyond every table: refused here so no later index can use it.
      if (v > 64) throw VDException("Syntax element out of range");
      return int(v);
    }
    case SE_MbQpDelta:
    case SE_Mvd: {
      int32_t v = p.se();
      if (v < -(1 << 24) || v > (1 << 24)) throw VDException("Syntax element out of range");
      return v;
    }
    case SE_CodedBlockPatternIntra:
      return p.meIntra();
    case SE_CodedBlockPatternInter:
      return p.meInter();
    case SE_RefIdx: {
      // te(v)'s range is r->subIndex, or 0 when r is null; any value above 32 throws.
      uint32_t v = p.te(r ? r->subIndex : 0);
      if (v > 32) throw VDException("ref_idx out of range");
      return int(v);
    }
    case SE_CodedBlockPatternLuma:
    case SE_CodedBlockPatternChroma:
      throw VDException("CavlcDevcoder::SE_CodedBlockPatternLuma & SE_CodedBlockPatternChroma not implemented");
    default:
      throw VDException("CavlcDevcoder::type not implemented");
  }
}

// Returns -1 for category 3 and otherwise averages the left (dir 0) and above (dir 1) neighbours'
// TotalCoeff. A neighbour outside the current macroblock comes from mbAddrA or mbAddrB, and a
// negative address is unavailable. With both available, 3 and 6 give (3 + 6 + 1) >> 1 = 5; with
// one, its count; with none, 0.
int CavlcDecoder::nC(const ResidualIndex& r) const {
  if (r.ctxBlockCat == 3) return -1;
  const VDMacroBlock& cur = picture->macroblocks[picture->currentMacroblock];
  int n[2];
  bool avail[2];
  bool chroma = r.ctxBlockCat == 4;
  for (int dir = 0; dir < 2; dir++) {
    bool outside;
    int blkN, mbN;
    if (chroma) {
      blkN = quarterNeighbour(r.subIndex & 3, dir, &outside);
    } else {
      // Category 0 uses the neighbours of block 0.
      int blk = r.ctxBlockCat == 0 ? 0 : (r.index & 15);
      blkN = dir == 0 ? lumaLeft(blk, &outside) : lumaAbove(blk, &outside);
    }
    mbN = outside ? (dir == 0 ? cur.mbAddrA : cur.mbAddrB) : cur.mbAddr;
    avail[dir] = mbN >= 0;
    n[dir] = 0;
    if (!avail[dir]) continue;
    const VDMacroBlock& N = picture->macroblocks[mbN];
    // Skipped neighbours count 0 and PCM ones 16. Otherwise a zero coded-block-pattern part counts
    // 0, because totalCoeff is read only when it is non-zero.
    if (N.isSkipped()) n[dir] = 0;
    else if (N.isPCM()) n[dir] = 16;
    else if (chroma) n[dir] = N.CodedBlockPatternChroma() == 0 ? 0 : N.totalCoeff[16 + 4 * (r.index & 1) + blkN];
    else n[dir] = N.CodedBlockPatternLuma() == 0 ? 0 : N.totalCoeff[blkN];
  }
  if (avail[0] && avail[1]) return (n[0] + n[1] + 1) >> 1;
  if (avail[0]) return n[0];
  if (avail[1]) return n[1];
  return 0;
}

void CavlcDecoder::residual_block(ResidualIndex* r, short* coeffLevel, int startIdx, int endIdx, int maxNumCoeff,
                                  VDParser& p) {
  (void)startIdx;
  (void)endIdx;
  // Only the block sizes 4, 15 and 16 pass, and this happens before any write to coeffLevel.
  if (maxNumCoeff != 4 && maxNumCoeff != 15 && maxNumCoeff != 16) throw VDException("Illegal residual block range");
  for (int i = 0; i < maxNumCoeff; i++) coeffLevel[i] = 0;
  if (picture->ChromaArrayType != 1) throw VDException("CHromaArrayType not equal 1, unimplemented");
  int totalCoeff = 0, trailingOnes = 0;
  p.coeffToken(nC(*r), &totalCoeff, &trailingOnes);
  if (totalCoeff > maxNumCoeff) throw VDException("CAVLC coefficient count out of range");
  VDMacroBlock& cur = picture->macroblocks[picture->currentMacroblock];
  // TotalCoeff is stored for luma categories 0 to 2 and chroma AC 4 only, because those are the
  // slots nC reads; category 3 is not stored.
  if (r->ctxBlockCat <= 2) cur.totalCoeff[r->index & 15] = uint8_t(totalCoeff);
  else if (r->ctxBlockCat == 4) cur.totalCoeff[16 + 4 * (r->index & 1) + (r->subIndex & 3)] = uint8_t(totalCoeff);
  if (totalCoeff == 0) return;
  int level[16];
  // A block with more than 10 coefficients and fewer than 3 trailing ones starts with suffixLength
  // 1.
  int suffixLength = (totalCoeff > 10 && trailingOnes < 3) ? 1 : 0;
  for (int i = 0; i < totalCoeff; i++) {
    if (i < trailingOnes) {
      level[i] = 1 - 2 * int(p.u1());
      continue;
    }
    int prefix = p.leadingZeroBits();
    // Level codes of 8-bit video stay far below this; longer prefixes only come from corrupt data.
    if (prefix > 28) throw VDException("CAVLC level_prefix out of range");
    // Example: prefix 2 with suffixLength 1 gives 2 << 1 = 4. A suffix bit of 1 makes 5, which is
    // odd, so the level is (-5 - 1) >> 1 = -3.
    int levelCode = (prefix < 15 ? prefix : 15) << suffixLength;
    // The suffix is 4 bits for prefix 14 at suffixLength 0, and prefix - 3 bits for escape
    // prefixes of 15 and up.
    int suffixSize = (prefix == 14 && suffixLength == 0) ? 4 : (prefix >= 15 ? prefix - 3 : suffixLength);
    if (suffixSize > 0) levelCode += int(p.u(suffixSize));
    if (prefix >= 15 && suffixLength == 0) levelCode += 15;
    if (prefix >= 16) levelCode += (1 << (prefix - 3)) - 4096;
    // With fewer than three trailing ones, the first other level cannot be ±1, so its code is
    // shifted up by 2.
    if (i == trailingOnes && trailingOnes < 3) levelCode += 2;
    // Even codes are positive and odd ones negative: 0 → 1, 1 → -1, 2 → 2, 3 → -2.
    level[i] = (levelCode & 1) ? (-levelCode - 1) >> 1 : (levelCode + 2) >> 1;
    if (suffixLength == 0) suffixLength = 1;
    int mag = level[i] < 0 ? -level[i] : level[i];
    // suffixLength grows once a magnitude exceeds 3 << (suffixLength - 1), up to 6. For example,
    // at suffixLength 1 a level of 4 is above 3, so it becomes 2.
    if (mag > (3 << (suffixLength - 1)) && suffixLength < 6) suffixLength++;
  }
  int zerosLeft = 0;
  // A full block has no zeros between its coefficients, so total_zeros is read only when it is not
  // full.
  if (totalCoeff < maxNumCoeff) {
    zerosLeft = p.totalZeros(maxNumCoeff, totalCoeff);
    if (zerosLeft > maxNumCoeff - totalCoeff) throw VDException("CAVLC total_zeros out of range");
  }
  int run[16];
  for (int i = 0; i < totalCoeff - 1; i++) {
    // Once no zeros are left, every remaining run is 0 and no bits are read.
    run[i] = zerosLeft > 0 ? p.runBefore(zerosLeft) : 0;
    if (run[i] > zerosLeft) throw VDException("CAVLC run_before out of range");
    zerosLeft -= run[i];
  }
  // The last level read, the lowest-frequency one, takes every zero still left.
  run[totalCoeff - 1] = zerosLeft;
  int coeffNum = -1;
  // Places the levels from the lowest frequency up. With two levels, run[1] = 2 and run[0] = 1,
  // level[1] lands at position 2 and level[0] at position 4.
  for (int i = totalCoeff - 1; i >= 0; i--) {
    coeffNum += run[i] + 1;
    coeffLevel[coeffNum] = short(level[i]);
  }
}
