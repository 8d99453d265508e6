// Macroblock reconstruction of VDDecoderH264: residual plus prediction,
// clipped and stored in the picture.
#include <cstring>

#include "videotools/h264/DeblockFilter.h"
#include "videotools/h264/ResidualTransform.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

inline uint8_t clip1(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline bool allZero(const int16_t* v, int n) {
  for (int i = 0; i < n; ++i)
    if (v[i]) return false;
  return true;
}

// Stores an n x n block: prediction at (px, py) of pb plus residual (8 per row, or none).
inline void store(uint8_t* dst, int stride, const PredictionBlock& pb, int px, int py, int n, const int32_t* r) {
  for (int y = 0; y < n; ++y) {
    uint8_t* row = dst + y * stride;
    if (r) {
      for (int x = 0; x < n; ++x) row[x] = clip1(pb.at(px + x, py + y) + r[y * 8 + x]);
    } else {
      for (int x = 0; x < n; ++x) row[x] = pb.at(px + x, py + y);
    }
  }
}

inline uint8_t* lumaAt(VDPicture* pic, const VDMacroBlock* mb, int x, int y) {
  const int mbX = mb->mbAddr % pic->PicWidthInMbs, mbY = mb->mbAddr / pic->PicWidthInMbs;
  return pic->samples + (mbY * 16 + y) * pic->width + mbX * 16 + x;
}

}  // namespace

void ResidualTransform::setContext(int comp, const VDPicture* pic, const VDMacroBlock* mb) {
  picture = pic;
  macroblock = mb;
  const bool inter = mb->predClass == MB_CLASS_INTER || mb->predClass == MB_CLASS_SKIPPED;
  setContext(comp, &pic->scalingLists4x4[0][0], &pic->scalingLists8x8[0][0], inter, mb->field != 0);
}

void VDDecoderH264::reconstructLuma4x4(VDPicture* pic, VDMacroBlock* mb, int blkIdx, const PredictionBlock& pb,
                                       const int16_t* levels) {
  int bx, by;
  VDPicture::getLuma4x4TopLeftPos(blkIdx, &bx, &by);
  uint8_t* dst = lumaAt(pic, mb, bx, by);
  const int16_t* block = levels + 16 * blkIdx;
  if (mb->isSkipped() || allZero(block, 16)) {
    store(dst, pic->width, pb, pb.x0, pb.y0, 4, nullptr);
    return;
  }
  ResidualTransform t;
  t.setContext(2, pic, mb);
  t.transform4x4(block, mb->QPY, true);
  store(dst, pic->width, pb, pb.x0, pb.y0, 4, t.residual);
}

void VDDecoderH264::reconstructLuma8x8(VDPicture* pic, VDMacroBlock* mb, int blkIdx, const PredictionBlock& pb,
                                       const int16_t* levels) {
  const int bx = 8 * (blkIdx % 2), by = 8 * (blkIdx / 2);
  uint8_t* dst = lumaAt(pic, mb, bx, by);
  const int16_t* block = levels + 64 * blkIdx;
  if (allZero(block, 64)) {
    store(dst, pic->width, pb, pb.x0, pb.y0, 8, nullptr);
    return;
  }
  ResidualTransform t;
  t.setContext(2, pic, mb);
  t.transform8x8(block, mb->QPY);
  store(dst, pic->width, pb, pb.x0, pb.y0, 8, t.residual);
}

void VDDecoderH264::reconstructLuma16x16(VDPicture* pic, VDMacroBlock* mb, const PredictionBlock& pb,
                                         const int16_t* levels) {
  ResidualTransform dc;
  dc.setContext(2, pic, mb);
  const bool anyDC = !allZero(levels, 16);
  if (anyDC) dc.transformLumaDC(levels, mb->QPY);
  for (int b = 0; b < 16; ++b) {
    int bx, by;
    VDPicture::getLuma4x4TopLeftPos(b, &bx, &by);
    uint8_t* dst = lumaAt(pic, mb, bx, by);
    const int16_t* ac = levels + VDMacroBlock::kIntra16x16AC + 15 * b;
    int32_t list[16];
    list[0] = anyDC ? dc.lumaDC(by / 4, bx / 4) : 0;
    bool any = list[0] != 0;
    for (int k = 0; k < 15; ++k) {
      list[k + 1] = ac[k];
      any |= ac[k] != 0;
    }
    if (!any) {
      store(dst, pic->width, pb, bx, by, 4, nullptr);
      continue;
    }
    ResidualTransform t;
    t.setContext(2, pic, mb);
    t.transform4x4(list, mb->QPY, false);
    store(dst, pic->width, pb, bx, by, 4, t.residual);
  }
}

void VDDecoderH264::reconstructChroma(VDPicture* pic, VDMacroBlock* mb, const PredictionBlock& pb,
                                      const int16_t* levels, int component) {
  const int offset = component == 0 ? pic->chroma_qp_index_offset : pic->second_chroma_qp_index_offset;
  const int qpc = DeblockFilter::chromaQp(mb->QPY, offset);
  const int stride = pic->width / 2;
  const int mbX = mb->mbAddr % pic->PicWidthInMbs, mbY = mb->mbAddr / pic->PicWidthInMbs;
  uint8_t* base = pic->samples + (component == 0 ? pic->lumaSize : pic->crOffset) + mbY * 8 * stride + mbX * 8;
  const int16_t* dcLevels = levels + VDMacroBlock::kChromaDC + 4 * component;
  ResidualTransform dc;
  dc.setContext(component, pic, mb);
  const bool anyDC = !allZero(dcLevels, 4);
  if (anyDC) dc.transformChromaDC(dcLevels, qpc);
  for (int b = 0; b < 4; ++b) {
    const int bx = 4 * (b % 2), by = 4 * (b / 2);
    uint8_t* dst = base + by * stride + bx;
    const int16_t* ac = levels + VDMacroBlock::kChromaAC + 60 * component + 15 * b;
    int32_t list[16];
    list[0] = anyDC ? dc.chromaDC(b) : 0;
    bool any = list[0] != 0;
    for (int k = 0; k < 15; ++k) {
      list[k + 1] = ac[k];
      any |= ac[k] != 0;
    }
    if (!any) {
      store(dst, stride, pb, bx, by, 4, nullptr);
      continue;
    }
    ResidualTransform t;
    t.setContext(component, pic, mb);
    t.transform4x4(list, qpc, false);
    store(dst, stride, pb, bx, by, 4, t.residual);
  }
}
