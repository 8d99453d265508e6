// Macroblock reconstruction of VDDecoderH264: residual plus prediction,
// clipped and stored in the picture.
#include <cstring>

#include "videotools/h264/DeblockFilter.h"
#include "videotools/h264/ResidualTransform.h"
#include "videotools/h264/SampleClip.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

// Top-left sample of each luma 4x4 block.
const int kBlockX[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
const int kBlockY[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};

// Stores n x n samples: rows of the prediction (16 apart) plus a residual (8 per row) or none.
inline void storeRows(uint8_t* dst, int stride, const uint8_t* rows, int n, const int32_t* r) {
  // With a residual, each row reads eight residual values, so that form suits blocks up to eight
  // samples wide; every call here passes none and copies the prediction instead.
  for (int y = 0; y < n; ++y) {
    uint8_t* out = dst + y * stride;
    const uint8_t* in = rows + y * 16;
    if (r) {
      // clip1 bounds the sum of prediction and residual before it is stored as a byte.
      for (int x = 0; x < n; ++x) out[x] = clip1(in[x] + r[y * 8 + x]);
    } else {
      std::memcpy(out, in, n);
    }
  }
}

// The prediction block's samples from (px, py) on.
inline const uint8_t* rowsAt(const PredictionBlock& pb, int px, int py) { return pb.samples + py * 16 + px; }

// Macroblocks are addressed in raster order: mbAddr 45 in a picture 11 macroblocks wide is column
// 1, row 4, so (x, y) lands at sample (16 + x, 64 + y) of the plane, whose row stride is
// pic->width.
inline uint8_t* lumaAt(VDPicture* pic, const VDMacroBlock* mb, int x, int y) {
  const int mbX = mb->mbAddr % pic->PicWidthInMbs, mbY = mb->mbAddr / pic->PicWidthInMbs;
  return pic->samples + (mbY * 16 + y) * pic->width + mbX * 16 + x;
}

}  // namespace

// Skipped macroblocks take the inter scaling choice like inter ones; the field flag is passed on
// as a bool.
void ResidualTransform::setContext(int comp, const VDPicture* pic, const VDMacroBlock* mb) {
  picture = pic;
  macroblock = mb;
  const bool inter = mb->predClass == MB_CLASS_INTER || mb->predClass == MB_CLASS_SKIPPED;
  setContext(comp, &pic->scalingLists4x4[0][0], &pic->scalingLists8x8[0][0], inter, mb->field != 0);
}

void VDDecoderH264::reconstructLuma4x4(VDPicture* pic, VDMacroBlock* mb, int blkIdx, const PredictionBlock& pb,
                                       uint8_t* mbLuma) {
  const int bx = kBlockX[blkIdx], by = kBlockY[blkIdx];
  // A given mbLuma is taken as the macroblock's top-left luma sample and only the block offset is
  // added; otherwise the place is computed from the macroblock address.
  uint8_t* dst = mbLuma ? mbLuma + by * pic->width + bx : lumaAt(pic, mb, bx, by);
  const int16_t* block = mb->lumaLevels(blkIdx);
  // No levels for this block: the prediction is copied, and no transform context is built.
  if (!block) {
    storeRows(dst, pic->width, rowsAt(pb, pb.x0, pb.y0), 4, nullptr);
    return;
  }
  ResidualTransform t;
  // Component 2 selects luma here; reconstructChroma passes 0 and 1 for the two chroma planes.
  t.setContext(2, pic, mb);
  t.addTransform4x4(block, 0, mb->QPY, true, rowsAt(pb, pb.x0, pb.y0), dst, pic->width);
}

void VDDecoderH264::reconstructLuma8x8(VDPicture* pic, VDMacroBlock* mb, int blkIdx, const PredictionBlock& pb,
                                       uint8_t* mbLuma) {
  // The 8x8 blocks are raster quadrants: blkIdx 3 is at (8, 8).
  const int bx = 8 * (blkIdx % 2), by = 8 * (blkIdx / 2);
  uint8_t* dst = mbLuma ? mbLuma + by * pic->width + bx : lumaAt(pic, mb, bx, by);
  // An 8x8 block's levels are looked up at its first 4x4 index, 0, 4, 8 or 12, which in the table
  // order begins quadrant blkIdx.
  const int16_t* block = mb->lumaLevels(4 * blkIdx);
  if (!block) {
    storeRows(dst, pic->width, rowsAt(pb, pb.x0, pb.y0), 8, nullptr);
    return;
  }
  ResidualTransform t;
  t.setContext(2, pic, mb);
  t.addTransform8x8(block, mb->QPY, rowsAt(pb, pb.x0, pb.y0), dst, pic->width);
}

void VDDecoderH264::reconstructLuma16x16(VDPicture* pic, VDMacroBlock* mb, const PredictionBlock& pb) {
  ResidualTransform dc;
  dc.setContext(2, pic, mb);
  const int16_t* dcLevels = mb->intra16x16DCLevels();
  const bool anyDC = dcLevels != nullptr;
  // The DC transform runs once for the whole macroblock; each 4x4 block then reads its own value.
  if (anyDC) dc.transformLumaDC(dcLevels, mb->QPY);
  const bool anyAC = (mb->codedBlocks & VDMacroBlock::kCodedLuma) != 0;
  uint8_t* mbAt = lumaAt(pic, mb, 0, 0);
  const int stride = pic->width;
  const uint8_t* rows = pb.samples;
  if (!anyAC) {
    // Without AC levels each 4x4 residual is flat: (dcY + 32) >> 6, as the full transform gives.
    if (!anyDC) {
      storeRows(mbAt, stride, rows, 16, nullptr);
      return;
    }
    // Each pass covers one row of four blocks with one flat value per block column; a DC of 100
    // gives (100 + 32) >> 6 = 2.
    for (int i = 0; i < 4; ++i) {
      int32_t r[4];
      for (int j = 0; j < 4; ++j) r[j] = (dc.lumaDC(i, j) + 32) >> 6;
      ResidualTransform::addFlat(r, 4, rows + 4 * i * 16, mbAt + 4 * i * stride, stride);
    }
    return;
  }
  for (int b = 0; b < 16; ++b) {
    const int bx = kBlockX[b], by = kBlockY[b];
    uint8_t* dst = mbAt + by * stride + bx;
    const int16_t* ac = mb->intra16x16ACLevels(b);
    // The DC is indexed by block row and column, not scan index: block 6 at (8, 4) reads lumaDC(1,
    // 2).
    const int32_t dcY = anyDC ? dc.lumaDC(by / 4, bx / 4) : 0;
    if (!ac) {
      if (dcY != 0) {
        // DC alone: a flat residual.
        const int32_t v = (dcY + 32) >> 6;
        ResidualTransform::addFlat(&v, 1, rows + by * 16 + bx, dst, stride);
        continue;
      }
      // Neither DC nor AC: the prediction is copied unchanged.
      storeRows(dst, stride, rows + by * 16 + bx, 4, nullptr);
      continue;
    }
    // The 15 AC levels follow another block's last: scan entry 0 is that one, and ignored.
    dc.addTransform4x4(ac - 1, dcY, mb->QPY, false, rows + by * 16 + bx, dst, stride);
  }
}

void VDDecoderH264::reconstructChroma(VDPicture* pic, VDMacroBlock* mb, const PredictionBlock& pb, int component,
                                      uint8_t* mbChroma) {
  // The offsets of the macroblock's own slice (its picture parameter set); Cr has its own.
  const bool known = mb->sliceNum >= 0 && mb->sliceNum < static_cast<int>(pic->slices.size());
  // Cb takes chroma_qp_index_offset and Cr the second offset; a slice number outside the picture's
  // slice list falls back to the picture's own offsets.
  const int offset = component == 0
                         ? (known ? pic->slices[mb->sliceNum].chroma_qp_index_offset : pic->chroma_qp_index_offset)
                         : (known ? pic->slices[mb->sliceNum].second_chroma_qp_index_offset
                                  : pic->second_chroma_qp_index_offset);
  const int qpc = DeblockFilter::chromaQp(mb->QPY, offset);
  // Each chroma plane has half the luma width, with 8x8 samples per macroblock, Cb at lumaSize and
  // Cr at crOffset.
  const int stride = pic->width / 2;
  uint8_t* base = mbChroma;
  if (!base) {
    const int mbX = mb->mbAddr % pic->PicWidthInMbs, mbY = mb->mbAddr / pic->PicWidthInMbs;
    base = pic->samples + (component == 0 ? pic->lumaSize : pic->crOffset) + mbY * 8 * stride + mbX * 8;
  }
  const uint8_t* rows = pb.samples;
  constexpr uint32_t kChroma = VDMacroBlock::kCodedChromaDC | VDMacroBlock::kCodedChromaAC;
  // Neither chroma DC nor AC is coded: the whole 8x8 prediction is copied.
  if (!(mb->codedBlocks & kChroma)) {
    storeRows(base, stride, rows, 8, nullptr);
    return;
  }
  // The chroma levels are located behind the luma ones, so their count is passed to both lookups.
  const int lumaCount = mb->lumaLevelCount();
  const int16_t* dcLevels = mb->chromaDCLevels(component, lumaCount);
  ResidualTransform dc;
  dc.setContext(component, pic, mb);
  const bool anyDC = dcLevels != nullptr;
  if (anyDC) dc.transformChromaDC(dcLevels, qpc);
  for (int b = 0; b < 4; ++b) {
    // The four 4x4 chroma blocks go in raster order: b = 3 is at (4, 4).
    const int bx = 4 * (b % 2), by = 4 * (b / 2);
    uint8_t* dst = base + by * stride + bx;
    const int16_t* ac = mb->chromaACLevels(component, b, lumaCount);
    const int32_t dcC = anyDC ? dc.chromaDC(b) : 0;
    if (!ac) {
      if (dcC == 0) {
        storeRows(dst, stride, rows + by * 16 + bx, 4, nullptr);
        continue;
      }
      // DC alone: a flat residual.
      const int32_t v = (dcC + 32) >> 6;
      // The shift floors negative sums: a DC of -70 gives (-70 + 32) >> 6 = -1.
      ResidualTransform::addFlat(&v, 1, rows + by * 16 + bx, dst, stride);
      continue;
    }
    // The 15 AC levels follow another block's last: scan entry 0 is ignored.
    dc.addTransform4x4(ac - 1, dcC, qpc, false, rows + by * 16 + bx, dst, stride);
  }
}
