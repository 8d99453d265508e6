// The in-loop deblocking filter of VDDecoderH264: edge selection, boundary
// strength and the walk over sample lines; the arithmetic is DeblockFilter's.
#include <cstdlib>

#include "videotools/core/VDException.h"
#include "videotools/h264/DeblockFilter.h"
#include "videotools/h264/DeblockState.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

const int kBlockAt[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

using Layout = VDMacroBlock;

bool nonZeroCoefficients(const VDMacroBlock& m, int x, int y) {
  return (m.codedBlocks >> kBlockAt[y / 4][x / 4]) & 1;
}

using Motion = DeblockMbState::Motion;

Motion motionAt(const VDMacroBlock& m, int x, int y) {
  int part, sub;
  m.getPartitionIndices(x, y, &part, &sub);
  Motion r{};
  for (int list = 0; list < 2; ++list) {
    if (!m.predFlag(list, part)) continue;
    r.ref[r.count] = m.refPicId(list, part);
    const int base = Layout::mvAt(list, part, sub);
    r.mv[r.count][0] = m.partition[base];
    r.mv[r.count][1] = m.partition[base + 1];
    ++r.count;
  }
  return r;
}

}  // namespace

int VDDecoderH264::calculateBS(VDPicture* pic, bool verticalEdge, const VDMacroBlock& p, const VDMacroBlock& q,
                               int xp, int yp, int xq, int yq) {
  if (pic->MbaffFrameFlag) throw VDException("calculate BS - mixed mode not implemented");
  const bool field = pic->structure != 0;
  if (Layout::intraClass(p.predClass) || Layout::intraClass(q.predClass)) {
    if (&p != &q && (!field || verticalEdge)) return 4;
    return 3;
  }
  if (nonZeroCoefficients(p, xp, yp) || nonZeroCoefficients(q, xq, yq)) return 2;
  // Vertical vectors of field macroblocks count in field rows: 4 quarter frame rows are 2.
  return DeblockMbState::motionDiffers(motionAt(p, xp, yp), motionAt(q, xq, yq), field ? 2 : 4) ? 1 : 0;
}

void VDDecoderH264::deblockMacroBlock(VDPicture* pic, VDMacroBlock* mb) {
  const int sliceNum = mb->sliceNum;
  const bool known = sliceNum >= 0 && sliceNum < static_cast<int>(pic->slices.size());
  const VDSliceParams* slice = known ? &pic->slices[size_t(sliceNum)] : nullptr;
  const int idc = slice ? slice->disable_deblocking_filter_idc : pic->disable_deblocking_filter_idc;
  if (idc == 1) {
    deblockStates.breakWalk();
    return;
  }
  if (pic->MbaffFrameFlag) throw VDException("Deblocking filter, mbaff not implemented");
  const int w = pic->PicWidthInMbs;
  // The walk reads records another thread wrote: ask early for the lines of the one after next
  // that every macroblock's state reads (type, qP, transform size, motion), and for the head of
  // the record above it, whose qP its top edge reads.
  if (mb->mbAddr + 2 < pic->PicSizeInMbs) {
    const VDMacroBlock& ahead = pic->macroblocks[mb->mbAddr + 2];
    __builtin_prefetch(&ahead);
    __builtin_prefetch(reinterpret_cast<const char*>(&ahead) + 64);
    if (mb->mbAddr + 2 >= w) __builtin_prefetch(&ahead - w);
    const char* motion = reinterpret_cast<const char*>(ahead.partition);
    for (size_t line = 0; line < sizeof(mb->partition); line += 64) __builtin_prefetch(motion + line);
  }
  const int mbX = mb->mbAddr % w, mbY = mb->mbAddr / w;
  // Each sample row of a macroblock row is a stream of its own, more than the hardware follows:
  // every fourth macroblock, ask for the lines of the four after it (luma 64 bytes, chroma two
  // groups of 32).
  if ((mbX & 3) == 0 && mbX + 4 < w) {
    const int lumaStride = pic->width, chromaStride = pic->width / 2;
    const uint8_t* luma = pic->samples + (mbY * 16) * lumaStride + (mbX + 4) * 16;
    const uint8_t* cb = pic->samples + pic->lumaSize + (mbY * 8) * chromaStride + (mbX + 4) * 8;
    const uint8_t* cr = pic->samples + pic->crOffset + (mbY * 8) * chromaStride + (mbX + 4) * 8;
    for (int y = mbY > 0 ? -4 : 0; y < 16; ++y) __builtin_prefetch(luma + y * lumaStride);
    for (int y = mbY > 0 ? -2 : 0; y < 8; ++y) {
      __builtin_prefetch(cb + y * chromaStride);
      __builtin_prefetch(cr + y * chromaStride);
    }
  }
  const bool filterLeft = mbX > 0 && !(idc == 2 && mb->mbAddrA < 0);
  const bool filterTop = mbY > 0 && !(idc == 2 && mb->mbAddrB < 0);
  const bool t8 = mb->transform_size_8x8_flag != 0;
  const VDMacroBlock* left = filterLeft ? &pic->macroblocks[mb->mbAddr - 1] : nullptr;
  const VDMacroBlock* top = filterTop ? &pic->macroblocks[mb->mbAddr - w] : nullptr;

  // Strengths from the compact states; calculateBS reads the records and is the checked reference.
  const DeblockMbState& q = deblockStates.current(pic, *mb);
  DecodeHistory h;
  uint8_t anyEdge[2];
  if (q.intra) {
    DeblockMbState::intraStrengths(left, top, t8, pic->structure != 0, h.bS, anyEdge);
  } else {
    const DeblockMbState* across[2] = {left ? &deblockStates.neighbour(pic, *left, 0) : nullptr,
                                       top ? &deblockStates.neighbour(pic, *top, 1) : nullptr};
    DeblockMbState::strengths(q, across[0], across[1], t8, pic->structure != 0, h.bS, anyEdge);
  }
  if (!(anyEdge[0] | anyEdge[1])) return;

  // Thresholds by side (0 the inner edges, 1 the left edge, 2 the top one) and plane (SampleType),
  // once per macroblock, from the table of the slice's offsets. Both sides of a chroma edge take
  // the chroma offsets of the current (q) macroblock's slice.
  DeblockFilter::ThresholdTable& table = deblockStates.thresholds;
  if (slice)
    table.use(slice->FilterOffsetA, slice->FilterOffsetB, slice->chroma_qp_index_offset,
              slice->second_chroma_qp_index_offset);
  else
    table.use(pic->FilterOffsetA, pic->FilterOffsetB, pic->chroma_qp_index_offset, pic->second_chroma_qp_index_offset);
  const int qpQ = mb->QPY;
  const int chromaQq[2] = {table.chromaQpOf(0, qpQ), table.chromaQpOf(1, qpQ)};
  const DeblockFilter::Thresholds* thresholds[3][3];
  const VDMacroBlock* sides[3] = {(anyEdge[0] | anyEdge[1]) & 0xe ? mb : nullptr, anyEdge[0] & 1 ? left : nullptr,
                                  anyEdge[1] & 1 ? top : nullptr};
  for (int side = 0; side < 3; ++side) {
    if (!sides[side]) continue;
    const int qpP = sides[side]->QPY;
    thresholds[side][SAMPLE_LUMA] = &table.at(qpP, qpQ);
    for (int c = 0; c < 2; ++c) thresholds[side][c] = &table.at(table.chromaQpOf(c, qpP), chromaQq[c]);
  }

  const int lumaStride = pic->width, chromaStride = pic->width / 2;
  uint8_t* luma = pic->samples + mbY * 16 * lumaStride + mbX * 16;
  for (int dir = 0; dir < 2; ++dir) {  // vertical edges left to right, then horizontal ones top down
    const int step = dir ? lumaStride : 1, across = dir ? 1 : lumaStride;
    for (unsigned edges = anyEdge[dir]; edges; edges &= edges - 1) {
      const int e = __builtin_ctz(edges);
      const DeblockFilter::Thresholds& t = *thresholds[e ? 0 : 1 + dir][SAMPLE_LUMA];
      if (t.alpha && t.beta)  // else no line can pass the thresholds
        DeblockFilter::filterLumaEdge(luma + 4 * e * step, step, across, h.bS[dir][e], t.alpha, t.beta, t.indexA);
    }
  }
  // Cb and Cr together: chroma edges 0 and 4 lie on luma edges 0 and 8.
  uint8_t* cb = pic->samples + pic->lumaSize + mbY * 8 * chromaStride + mbX * 8;
  uint8_t* cr = pic->samples + pic->crOffset + mbY * 8 * chromaStride + mbX * 8;
  for (int dir = 0; dir < 2; ++dir) {
    const int step = dir ? chromaStride : 1, across = dir ? 1 : chromaStride;
    for (unsigned edges = anyEdge[dir] & 0x5u; edges; edges &= edges - 1) {
      const int e = __builtin_ctz(edges);
      const DeblockFilter::Thresholds& b = *thresholds[e ? 0 : 1 + dir][SAMPLE_CB];
      const DeblockFilter::Thresholds& r = *thresholds[e ? 0 : 1 + dir][SAMPLE_CR];
      if (!((b.alpha && b.beta) || (r.alpha && r.beta))) continue;
      const int alpha[2] = {b.alpha, r.alpha}, beta[2] = {b.beta, r.beta}, indexA[2] = {b.indexA, r.indexA};
      DeblockFilter::filterChromaEdges(cb + 2 * e * step, cr + 2 * e * step, step, across, h.bS[dir][e], alpha, beta,
                                       indexA);
    }
  }
}
