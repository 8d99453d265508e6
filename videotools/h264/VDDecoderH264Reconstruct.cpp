// Macroblock reconstruction of VDDecoderH264: residual plus prediction,
// clipped and stored in the picture.
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "videotools/h264/DeblockFilter.h"
#include "videotools/h264/ResidualTransform.h"
#include "videotools/h264/SampleClip.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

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

// Top-left sample of each luma 4x4 block.
const int kBlockX[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
const int kBlockY[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};

// The prediction turned into rows (rows[y * 16 + x]), so that adding the
// residual runs along picture rows.
void predictionRows(const PredictionBlock& pb, uint8_t* rows) {
#ifdef __SSE2__
  __m128i r[16];
  for (int i = 0; i < 16; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb.samples + 16 * i));
  // Interleaving row i with row i + 8, four times over, transposes 16 x 16 bytes.
  for (int round = 0; round < 4; ++round) {
    __m128i t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
    }
    for (int i = 0; i < 16; ++i) r[i] = t[i];
  }
  for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + 16 * i), r[i]);
#else
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) rows[y * 16 + x] = pb.samples[x * 16 + y];
#endif
}

// The top-left 8 x 8 of the prediction turned into rows (rows[y * 16 + x]).
void predictionRows8(const PredictionBlock& pb, uint8_t* rows) {
#ifdef __SSE2__
  __m128i a[8];
  for (int i = 0; i < 8; ++i) a[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb.samples + 16 * i));
  const __m128i t0 = _mm_unpacklo_epi8(a[0], a[1]), t1 = _mm_unpacklo_epi8(a[2], a[3]);
  const __m128i t2 = _mm_unpacklo_epi8(a[4], a[5]), t3 = _mm_unpacklo_epi8(a[6], a[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                        _mm_unpackhi_epi32(u1, u3)};
  for (int i = 0; i < 4; ++i) {  // each holds two rows
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows + 32 * i), v[i]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows + 32 * i + 16), _mm_srli_si128(v[i], 8));
  }
#else
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) rows[y * 16 + x] = pb.samples[x * 16 + y];
#endif
}

// Stores n x n samples: rows of the prediction plus a residual (8 per row) or none.
inline void storeRows(uint8_t* dst, int stride, const uint8_t* rows, int n, const int32_t* r) {
  for (int y = 0; y < n; ++y) {
    uint8_t* out = dst + y * stride;
    const uint8_t* in = rows + y * 16;
    if (r) {
      for (int x = 0; x < n; ++x) out[x] = clip1(in[x] + r[y * 8 + x]);
    } else {
      std::memcpy(out, in, n);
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
  const int bx = kBlockX[blkIdx], by = kBlockY[blkIdx];
  uint8_t* dst = lumaAt(pic, mb, bx, by);
  const int16_t* block = levels + 16 * blkIdx;
  // An 8x8 quadrant without coded_block_pattern bit has no levels: their
  // memory is not even read (it is cold by the time pictures are rebuilt).
  if (mb->isSkipped() || !((mb->coded_block_pattern >> (blkIdx >> 2)) & 1) || allZero(block, 16)) {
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
  if (!((mb->coded_block_pattern >> blkIdx) & 1) || allZero(block, 64)) {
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
  const bool anyAC = mb->CodedBlockPatternLuma() != 0;
  uint8_t* mbAt = lumaAt(pic, mb, 0, 0);
  const int stride = pic->width;
  alignas(16) uint8_t rows[256];
  predictionRows(pb, rows);
  if (!anyAC) {
    // Without AC levels each 4x4 residual is flat: (dcY + 32) >> 6, as the full transform gives.
    for (int y = 0; y < 16; ++y) {
      uint8_t* out = mbAt + y * stride;
      const uint8_t* in = rows + y * 16;
      if (!anyDC) {
        std::memcpy(out, in, 16);
        continue;
      }
      int32_t r[16];
      for (int x = 0; x < 16; ++x) r[x] = (dc.lumaDC(y >> 2, x >> 2) + 32) >> 6;
      for (int x = 0; x < 16; ++x) out[x] = clip1(in[x] + r[x]);
    }
    return;
  }
  for (int b = 0; b < 16; ++b) {
    const int bx = kBlockX[b], by = kBlockY[b];
    uint8_t* dst = mbAt + by * stride + bx;
    const int16_t* ac = levels + VDMacroBlock::kIntra16x16AC + 15 * b;
    int32_t list[16];
    list[0] = anyDC ? dc.lumaDC(by / 4, bx / 4) : 0;
    bool any = list[0] != 0;
    for (int k = 0; k < 15; ++k) {
      list[k + 1] = ac[k];
      any |= ac[k] != 0;
    }
    if (!any) {
      storeRows(dst, stride, rows + by * 16 + bx, 4, nullptr);
      continue;
    }
    ResidualTransform t;
    t.setContext(2, pic, mb);
    t.transform4x4(list, mb->QPY, false);
    storeRows(dst, stride, rows + by * 16 + bx, 4, t.residual);
  }
}

void VDDecoderH264::reconstructChroma(VDPicture* pic, VDMacroBlock* mb, const PredictionBlock& pb,
                                      const int16_t* levels, int component) {
  // The offsets of the macroblock's own slice (its picture parameter set); Cr has its own.
  const bool known = mb->sliceNum >= 0 && mb->sliceNum < static_cast<int>(pic->slices.size());
  const int offset = component == 0
                         ? (known ? pic->slices[mb->sliceNum].chroma_qp_index_offset : pic->chroma_qp_index_offset)
                         : (known ? pic->slices[mb->sliceNum].second_chroma_qp_index_offset
                                  : pic->second_chroma_qp_index_offset);
  const int qpc = DeblockFilter::chromaQp(mb->QPY, offset);
  const int stride = pic->width / 2;
  const int mbX = mb->mbAddr % pic->PicWidthInMbs, mbY = mb->mbAddr / pic->PicWidthInMbs;
  uint8_t* base = pic->samples + (component == 0 ? pic->lumaSize : pic->crOffset) + mbY * 8 * stride + mbX * 8;
  const int16_t* dcLevels = levels + VDMacroBlock::kChromaDC + 4 * component;
  const int cbpChroma = mb->CodedBlockPatternChroma();
  alignas(16) uint8_t rows[256];
  predictionRows8(pb, rows);
  if (cbpChroma == 0) {
    storeRows(base, stride, rows, 8, nullptr);
    return;
  }
  ResidualTransform dc;
  dc.setContext(component, pic, mb);
  const bool anyDC = !allZero(dcLevels, 4);
  if (anyDC) dc.transformChromaDC(dcLevels, qpc);
  const bool anyAC = cbpChroma == 2;
  for (int b = 0; b < 4; ++b) {
    const int bx = 4 * (b % 2), by = 4 * (b / 2);
    uint8_t* dst = base + by * stride + bx;
    const int16_t* ac = levels + VDMacroBlock::kChromaAC + 60 * component + 15 * b;
    int32_t list[16] = {};
    list[0] = anyDC ? dc.chromaDC(b) : 0;
    bool any = list[0] != 0;
    if (anyAC) {
      for (int k = 0; k < 15; ++k) {
        list[k + 1] = ac[k];
        any |= ac[k] != 0;
      }
    }
    if (!any) {
      storeRows(dst, stride, rows + by * 16 + bx, 4, nullptr);
      continue;
    }
    if (!anyAC) {  // DC alone: a flat residual
      int32_t r[64];
      const int32_t v = (list[0] + 32) >> 6;
      for (int i = 0; i < 32; ++i) r[i] = v;
      storeRows(dst, stride, rows + by * 16 + bx, 4, r);
      continue;
    }
    ResidualTransform t;
    t.setContext(component, pic, mb);
    t.transform4x4(list, qpc, false);
    storeRows(dst, stride, rows + by * 16 + bx, 4, t.residual);
  }
}
