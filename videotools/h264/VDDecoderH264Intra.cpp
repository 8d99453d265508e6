// Intra prediction of VDDecoderH264: mode derivation and the gathering of
// reference samples from the picture; the arithmetic is IntraPredictor's.
#include <cstring>

#include "videotools/core/VDException.h"
#include "videotools/h264/IntraPredictor.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

// Stored in place of each reference sample whose neighbour may not serve prediction, so
// IntraReferenceSamples carries availability sample by sample.
constexpr int32_t kNA = IntraReferenceSamples::kUnavailable;

// luma4x4BlkIdx of the 4x4 block in block row y, block column x.
const int kBlockX[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
// Indexed by luma4x4BlkIdx, kBlockX and kBlockY give the block's top-left sample within the
// macroblock; block 6, for example, lies at x 8, y 4, in the upper-right 8x8 quarter.
const int kBlockY[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};

// The inverse of kBlockX and kBlockY, indexed [row][column] in 4x4 units: kBlockAt[1][2] is 6.
// Column 3 is a left neighbour's right edge and row 3 an upper neighbour's bottom edge.
const int kBlockAt[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

// Whether the samples of macroblock addr may serve the intra prediction of cur.
inline bool samplesAvailable(const VDPicture* pic, const VDMacroBlock* cur, int addr) {
  // A negative address stands for a neighbour that does not exist.
  if (addr < 0) return false;
  if (!pic->constrained_intra_pred_flag) return true;
  // Under constrained intra prediction, inter and skipped neighbours are refused, and SI
  // neighbours serve only SI macroblocks.
  const int c = pic->macroblocks[addr].predClass;
  if (c == MB_CLASS_INTER || c == MB_CLASS_SKIPPED) return false;
  return c != MB_CLASS_SI || cur->predClass == MB_CLASS_SI;
}

// Whether macroblock addr makes dcPredModePredictedFlag 1.
inline bool modeUnavailable(const VDPicture* pic, int addr) {
  // Unlike samplesAvailable, this does not look at SI, so an SI neighbour's mode still counts.
  if (addr < 0) return true;
  if (!pic->constrained_intra_pred_flag) return false;
  const int c = pic->macroblocks[addr].predClass;
  return c == MB_CLASS_INTER || c == MB_CLASS_SKIPPED;
}

// Only these macroblocks carry per-block modes; any other neighbour counts as mode 2 in mode4x4Of
// and in the 8x8 derivation.
inline bool isNxN(const VDMacroBlock& m) { return m.predClass == MB_CLASS_INTRA && m.type == 0; }

// Intra4x4PredMode of a neighbouring 4x4 block (blk in mbN) as seen by a 4x4 block.
inline int mode4x4Of(const VDMacroBlock& n, int blk) {
  if (!isNxN(n)) return 2;
  // With the 8x8 transform, only four modes are stored, and blk >> 2 is the 8x8 block holding 4x4
  // block blk, since luma4x4BlkIdx numbers four blocks per 8x8 block.
  return n.transform_size_8x8_flag ? n.intraPredRequests[blk >> 2] : n.intraPredRequests[blk];
}

// A negative request takes the predicted mode. Otherwise the request is a remaining mode that
// skips predMode: with predMode 2, request 1 gives 1 and request 2 gives 3.
inline int16_t derived(int request, int predMode) {
  if (request < 0) return static_cast<int16_t>(predMode);
  return static_cast<int16_t>(request < predMode ? request : request + 1);
}

}  // namespace

// Overwrites intraPredRequests in place with the derived modes, so it must run before the blocks
// are predicted; running it again would read the derived modes as requests.
void VDDecoderH264::deriveIntra4x4PredModes(VDPicture* pic, VDMacroBlock* mb) {
  // The modes on a 5 x 5 grid: row 0 the bottom row of B's blocks, column 0 the right column of
  // A's, -1 where that neighbour makes dcPredModePredictedFlag 1; the blocks of this macroblock
  // fill the rest in decoding order, each reading its left and upper neighbours.
  int8_t grid[5][5];
  const bool okA = !modeUnavailable(pic, mb->mbAddrA), okB = !modeUnavailable(pic, mb->mbAddrB);
  const VDMacroBlock* a = okA ? &pic->macroblocks[mb->mbAddrA] : nullptr;
  const VDMacroBlock* b = okB ? &pic->macroblocks[mb->mbAddrB] : nullptr;
  for (int i = 0; i < 4; ++i) {
    // Row i of A's right column and column i of B's bottom row seed the grid's border.
    grid[i + 1][0] = int8_t(a ? mode4x4Of(*a, kBlockAt[i][3]) : -1);
    grid[0][i + 1] = int8_t(b ? mode4x4Of(*b, kBlockAt[3][i]) : -1);
  }
  int16_t* modes = mb->intraPredRequests;
  // Unrolled, every grid place is a constant.
#pragma GCC unroll 16
  for (int blk = 0; blk < 16; ++blk) {
    // Grid place of the block: block 6 at (8, 4) sits at column 3, row 2.
    const int x = (kBlockX[blk] >> 2) + 1, y = (kBlockY[blk] >> 2) + 1;
    const int left = grid[y][x - 1], up = grid[y - 1][x];
    // The smaller of the two neighbours' modes, or 2 when either neighbour is unavailable. Blocks
    // inside the macroblock read places already filled, because luma4x4BlkIdx order visits the
    // left and upper blocks first.
    const int pred = left < 0 || up < 0 ? 2 : left < up ? left : up;
    modes[blk] = derived(modes[blk], pred);
    grid[y][x] = int8_t(modes[blk]);
  }
}

// Derives the four 8x8 modes in place, in block order, so the neighbours inside the macroblock
// already hold derived modes when they are read.
void VDDecoderH264::deriveIntra8x8PredModes(VDPicture* pic, VDMacroBlock* mb) {
  for (int b = 0; b < 4; ++b) {
    const int x8 = b % 2, y8 = b / 2;
    const int addrA = x8 > 0 ? mb->mbAddr : mb->mbAddrA;
    // Left neighbour: block b - 1 here, or the block on the same row of A's right column, b + 1.
    // For example, b 2 uses A's block 3.
    const int blkA = x8 > 0 ? b - 1 : b + 1;
    const int addrB = y8 > 0 ? mb->mbAddr : mb->mbAddrB;
    const int blkB = y8 > 0 ? b - 2 : b + 2;
    int pred = 2;
    if (!modeUnavailable(pic, addrA) && !modeUnavailable(pic, addrB)) {
      const VDMacroBlock& ma = pic->macroblocks[addrA];
      const VDMacroBlock& mbB = pic->macroblocks[addrB];
      int a = 2, c = 2;
      // A 4x4-coded neighbour supplies one of its four blocks per 8x8 block: for A the upper-right
      // one (index + 1), for B the lower-left one (index + 2).
      if (isNxN(ma)) a = ma.transform_size_8x8_flag ? ma.intraPredRequests[blkA] : ma.intraPredRequests[blkA * 4 + 1];
      if (isNxN(mbB))
        c = mbB.transform_size_8x8_flag ? mbB.intraPredRequests[blkB] : mbB.intraPredRequests[blkB * 4 + 2];
      pred = a < c ? a : c;
    }
    mb->intraPredRequests[b] = derived(mb->intraPredRequests[b], pred);
  }
}

namespace {

// Where an intra macroblock lies and whether the samples of its neighbours A, B, C and D may
// serve its prediction: worked out once for all its blocks.
struct IntraSite {
  uint8_t* luma;
  uint8_t* chroma[2];  // Cb, Cr
  int stride, chromaStride;
  bool a, b, c, d;
};

IntraSite siteOf(const VDPicture* pic, const VDMacroBlock* mb) {
  IntraSite site;
  const int mbX = mb->mbAddr % pic->PicWidthInMbs, mbY = mb->mbAddr / pic->PicWidthInMbs;
  // Luma rows are the picture width apart, and chroma rows half that.
  site.stride = pic->width;
  site.chromaStride = pic->width / 2;
  site.luma = pic->samples + mbY * 16 * site.stride + mbX * 16;
  const int chromaAt = mbY * 8 * site.chromaStride + mbX * 8;
  // The Cb plane starts after the luma samples, and Cr starts at crOffset. Both use the same
  // offset within their plane.
  site.chroma[0] = pic->samples + pic->lumaSize + chromaAt;
  site.chroma[1] = pic->samples + pic->crOffset + chromaAt;
  site.a = samplesAvailable(pic, mb, mb->mbAddrA);
  site.b = samplesAvailable(pic, mb, mb->mbAddrB);
  site.c = samplesAvailable(pic, mb, mb->mbAddrC);
  site.d = samplesAvailable(pic, mb, mb->mbAddrD);
  return site;
}

// n is 4 or 8; a constant in each form, so the gathering loops unroll.
template <int n>
void predictNxNAt(const IntraSite& site, int mode, int blkIdx, PredictionBlock& pb) {
  int xO, yO;
  if (n == 4) {
    xO = kBlockX[blkIdx];
    yO = kBlockY[blkIdx];
  } else {
    xO = 8 * (blkIdx % 2);
    yO = 8 * (blkIdx / 2);
  }
  // Inside the macroblock, the left, upper and upper-left samples come from blocks already
  // reconstructed, so only blocks on its edges depend on the neighbours' flags.
  const bool availA = xO > 0 || site.a;
  const bool availB = yO > 0 || site.b;
  bool availD;
  if (xO > 0 && yO > 0)
    availD = true;
  else if (xO > 0)
    availD = site.b;
  else if (yO > 0)
    availD = site.a;
  else
    availD = site.d;
  bool availC;
  // Upper-right samples: on the top row they come from B unless the block reaches the right edge,
  // where they come from C. Inside the macroblock, 4x4 blocks 3 and 11 are refused because their
  // upper-right block (4, and 12) is decoded after them.
  if (yO == 0)
    availC = xO + n <= 15 ? site.b : site.c;
  else  // inside the macroblock: only blocks already decoded
    availC = xO + n <= 15 && !(n == 4 && (blkIdx == 3 || blkIdx == 11));

  const int stride = site.stride;
  const uint8_t* at = site.luma + yO * stride + xO;
  uint8_t* out = pb.samples + pb.y0 * 16 + pb.x0;
  // When the row form returns false, the samples are gathered below for the general predictor.
  if (n == 4 ? IntraPredictor::predict4x4Rows(at, stride, availA, availB, availC, availD, mode, out, 16)
             : IntraPredictor::predict8x8Rows(at, stride, availA, availB, availC, availD, mode, out, 16))
    return;
  IntraReferenceSamples s;
  s.numTopMinus1 = 2 * n - 1;
  s.numLeftMinus1 = n - 1;
  s.corner = availD ? at[-stride - 1] : kNA;
#pragma GCC unroll 8
  for (int y = 0; y < n; ++y) s.left[y] = availA ? at[y * stride - 1] : kNA;
#pragma GCC unroll 8
  for (int x = 0; x < n; ++x) s.top[x] = availB ? at[-stride + x] : kNA;
#pragma GCC unroll 8
  // Without C, the last sample above repeats; if B is absent too, that is kNA repeated.
  for (int x = n; x < 2 * n; ++x) s.top[x] = availC ? at[-stride + x] : s.top[n - 1];
  // With the row above present, the samples right of it are too (read or repeated).
  if (n == 8 && availA && availB && availD)
    IntraPredictor::filter8x8Whole(s);
  else if (n == 8)
    IntraPredictor::filter8x8(s);
  IntraPredictor::predictNxN(s, mode, pb);
}

}  // namespace

void VDDecoderH264::predictIntraNxN(VDPicture* pic, VDMacroBlock* mb, int blkIdx, PredictionBlock& pb, int n) {
  // The site is worked out again on every call, since this entry point predicts a single block.
  const IntraSite site = siteOf(pic, mb);
  if (n == 8)
    predictNxNAt<8>(site, mb->intraPredRequests[blkIdx], blkIdx, pb);
  else
    predictNxNAt<4>(site, mb->intraPredRequests[blkIdx], blkIdx, pb);
}

void VDDecoderH264::decodeIntraMacroblock(VDPicture* picture, VDMacroBlock* mb) {
  const IntraSite site = siteOf(picture, mb);
  const bool mbaff = picture->MbaffFrameFlag != 0;  // refused by the forms below
  if (mb->isIntra16x16()) {
    // Without levels the prediction is the reconstruction: written straight to the picture.
    const bool noResidual = !(mb->codedBlocks & (VDMacroBlock::kCodedLuma | VDMacroBlock::kCodedLumaDC));
    // The picture itself is both the reference and the output: this works only with no residual.
    // With a residual, or when the row form declines, the prediction goes into predLuma.
    if (mbaff || !noResidual ||
        !IntraPredictor::predict16x16Rows(site.luma, site.stride, site.a, site.b, site.d, (mb->type - 1) % 4,
                                          site.luma, site.stride)) {
      predLuma.setup(16);
      // (type - 1) % 4 selects the 16x16 mode: type 7 gives mode 2.
      if (mbaff || !IntraPredictor::predict16x16Rows(site.luma, site.stride, site.a, site.b, site.d,
                                                     (mb->type - 1) % 4, predLuma))
        predictIntra16x16(picture, mb, predLuma);
      reconstructLuma16x16(picture, mb, predLuma);
    }
  } else {
    predLuma.setup(16);
    predLuma.subIndex = 0;
    if (mb->transform_size_8x8_flag) {
      deriveIntra8x8PredModes(picture, mb);
      predLuma.blockWidth = predLuma.blockHeight = 8;
      for (int b = 0; b < 4; ++b) {
        predLuma.blockIndex = b;
        predLuma.x0 = 8 * (b % 2);
        predLuma.y0 = 8 * (b / 2);
        predictNxNAt<8>(site, mb->intraPredRequests[b], b, predLuma);
        // Each block is reconstructed before the next one is predicted, because prediction reads
        // neighbouring samples straight from the picture at site.luma.
        reconstructLuma8x8(picture, mb, b, predLuma, site.luma);
      }
    } else {
      deriveIntra4x4PredModes(picture, mb);
      predLuma.blockWidth = predLuma.blockHeight = 4;
      for (int b = 0; b < 16; ++b) {
        predLuma.blockIndex = b;
        predLuma.x0 = kBlockX[b];
        predLuma.y0 = kBlockY[b];
        // Blocks go in luma4x4BlkIdx order, matching the order used by the mode derivation and by
        // availC's refusals.
        predictNxNAt<4>(site, mb->intraPredRequests[b], b, predLuma);
        reconstructLuma4x4(picture, mb, b, predLuma, site.luma);
      }
    }
  }
  const int cbpChroma = mb->CodedBlockPatternChroma();
  for (int c = 0; c < 2; ++c) {
    uint8_t* at = site.chroma[c];
    // As for luma, the prediction is written directly only when the macroblock has no chroma
    // residual.
    if (!mbaff && cbpChroma == 0 &&
        IntraPredictor::predictChromaRows(at, site.chromaStride, site.a, site.b, site.d, mb->intra_chroma_pred_mode,
                                          at, site.chromaStride))
      continue;
    PredictionBlock& pb = c ? predCr : predCb;
    pb.setup(8);
    // Cb and Cr each use their own prediction block, reconstructed before the next component.
    if (mbaff || !IntraPredictor::predictChromaRows(at, site.chromaStride, site.a, site.b, site.d,
                                                    mb->intra_chroma_pred_mode, pb))
      predictIntraChroma(picture, mb, c, pb);
    reconstructChroma(picture, mb, pb, c);
  }
}

void VDDecoderH264::predictIntra4x4(VDPicture* pic, VDMacroBlock* mb, int blkIdx, PredictionBlock& pb) {
  predictIntraNxN(pic, mb, blkIdx, pb, 4);
}

void VDDecoderH264::filterIntra8x8Samples(IntraReferenceSamples& s) { IntraPredictor::filter8x8(s); }

void VDDecoderH264::predictIntra16x16(VDPicture* pic, VDMacroBlock* mb, PredictionBlock& pb) {
  // The neighbour positions below assume a plain frame or field layout.
  if (pic->MbaffFrameFlag) throw VDException("MBaff not implemented");
  const bool availA = samplesAvailable(pic, mb, mb->mbAddrA);
  const bool availB = samplesAvailable(pic, mb, mb->mbAddrB);
  const bool availD = samplesAvailable(pic, mb, mb->mbAddrD);
  const int stride = pic->width;
  const int mbX = mb->mbAddr % pic->PicWidthInMbs, mbY = mb->mbAddr / pic->PicWidthInMbs;
  const uint8_t* at = pic->samples + mbY * 16 * stride + mbX * 16;
  const int mode = (mb->type - 1) % 4;
  // Falls back to gathered samples only when the row form declines.
  if (IntraPredictor::predict16x16Rows(at, stride, availA, availB, availD, mode, pb)) return;
  IntraReferenceSamples s;
  s.numTopMinus1 = 15;
  s.numLeftMinus1 = 15;
  for (int i = 0; i < 16; ++i) {
    s.top[i] = availB ? at[-stride + i] : kNA;
    s.left[i] = availA ? at[i * stride - 1] : kNA;
  }
  s.corner = availD ? at[-stride - 1] : kNA;
  IntraPredictor::predict16x16(s, mode, pb);
}

void VDDecoderH264::predictIntraChroma(VDPicture* pic, VDMacroBlock* mb, int component, PredictionBlock& pb) {
  if (pic->MbaffFrameFlag) throw VDException("Neighbouring for Mbaff not implemented");
  const bool availA = samplesAvailable(pic, mb, mb->mbAddrA);
  const bool availB = samplesAvailable(pic, mb, mb->mbAddrB);
  const bool availD = samplesAvailable(pic, mb, mb->mbAddrD);
  const int stride = pic->width / 2;
  const int mbX = mb->mbAddr % pic->PicWidthInMbs, mbY = mb->mbAddr / pic->PicWidthInMbs;
  // Component 0 is Cb, found after the luma samples; any other component is Cr, at crOffset.
  const uint8_t* at =
      pic->samples + (component == 0 ? pic->lumaSize : pic->crOffset) + mbY * 8 * stride + mbX * 8;
  if (IntraPredictor::predictChromaRows(at, stride, availA, availB, availD, mb->intra_chroma_pred_mode, pb)) return;
  IntraReferenceSamples s;
  s.numTopMinus1 = 7;
  s.numLeftMinus1 = 7;
  for (int i = 0; i < 8; ++i) {
    s.top[i] = availB ? at[-stride + i] : kNA;
    s.left[i] = availA ? at[i * stride - 1] : kNA;
  }
  s.corner = availD ? at[-stride - 1] : kNA;
  // Unavailable sides arrive as kNA, and predictChroma chooses what to do with them.
  IntraPredictor::predictChroma(s, mb->intra_chroma_pred_mode, pb);
}
