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
  // The walk reads records another thread wrote: ask early for the lines of the one after next
  // that every macroblock's state reads (type, motion).
  if (mb->mbAddr + 2 < pic->PicSizeInMbs) {
    const VDMacroBlock& ahead = pic->macroblocks[mb->mbAddr + 2];
    __builtin_prefetch(&ahead);
    const char* motion = reinterpret_cast<const char*>(ahead.partition);
    for (size_t line = 0; line < sizeof(mb->partition); line += 64) __builtin_prefetch(motion + line);
  }
  const int w = pic->PicWidthInMbs;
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
  const DeblockMbState* across[2] = {left ? &deblockStates.neighbour(pic, *left, 0) : nullptr,
                                     top ? &deblockStates.neighbour(pic, *top, 1) : nullptr};
  DecodeHistory h;
  uint8_t anyEdge[2];
  DeblockMbState::strengths(q, across[0], across[1], t8, pic->structure != 0, h.bS, anyEdge);
  if (!(anyEdge[0] | anyEdge[1])) return;

  // Thresholds of every edge kind, once per macroblock. Both sides of a chroma edge take the
  // chroma offsets of the current (q) macroblock's slice.
  const int offA = slice ? slice->FilterOffsetA : pic->FilterOffsetA;
  const int offB = slice ? slice->FilterOffsetB : pic->FilterOffsetB;
  const int chromaOffset[2] = {slice ? slice->chroma_qp_index_offset : pic->chroma_qp_index_offset,
                               slice ? slice->second_chroma_qp_index_offset : pic->second_chroma_qp_index_offset};
  const auto set = [&](DecodeHistory::Thresholds& t, int qPp, int qPq) {
    const int qPav = (qPp + qPq + 1) >> 1;
    const int indexA = DeblockFilter::clip51(qPav + offA);
    t.indexA = static_cast<int16_t>(indexA);
    t.alpha = static_cast<int16_t>(DeblockFilter::alphaTable[indexA]);
    t.beta = static_cast<int16_t>(DeblockFilter::betaTable[DeblockFilter::clip51(qPav + offB)]);
  };
  // Only the sides whose edges have a strength: inner edges, the left one, the top one.
  const VDMacroBlock* sides[3] = {(anyEdge[0] | anyEdge[1]) & 0xe ? mb : nullptr, anyEdge[0] & 1 ? left : nullptr,
                                  anyEdge[1] & 1 ? top : nullptr};
  int chromaQq[2];
  for (int c = 0; c < 2; ++c) chromaQq[c] = DeblockFilter::chromaQp(mb->QPY, chromaOffset[c]);
  for (int side = 0; side < 3; ++side) {
    if (!sides[side]) continue;
    const int qPp = sides[side]->QPY;
    set(h.thresholds[SAMPLE_LUMA][side], qPp, mb->QPY);
    for (int c = 0; c < 2; ++c)
      set(h.thresholds[c][side], side ? DeblockFilter::chromaQp(qPp, chromaOffset[c]) : chromaQq[c], chromaQq[c]);
  }
  const int lumaStride = pic->width, chromaStride = pic->width / 2;
  h.origin[SAMPLE_LUMA] = pic->samples + mbY * 16 * lumaStride + mbX * 16;
  h.origin[SAMPLE_CB] = pic->samples + pic->lumaSize + mbY * 8 * chromaStride + mbX * 8;
  h.origin[SAMPLE_CR] = pic->samples + pic->crOffset + mbY * 8 * chromaStride + mbX * 8;

  for (int e = 0; e < 4; ++e)
    if (anyEdge[0] & (1u << e)) filterEdge(pic, mb, SAMPLE_LUMA, true, 4 * e, -1, h);
  for (int e = 0; e < 4; ++e)
    if (anyEdge[1] & (1u << e)) filterEdge(pic, mb, SAMPLE_LUMA, false, -1, 4 * e, h);
  // Cb and Cr together: chroma edges 0 and 4 lie on luma edges 0 and 8.
  for (int dir = 0; dir < 2; ++dir) {
    for (int e = 0; e < 2; ++e) {
      if (!(anyEdge[dir] & (1u << (2 * e)))) continue;
      const int side = e > 0 ? 0 : dir == 0 ? 1 : 2;
      int alpha[2], beta[2], indexA[2];
      for (int c = 0; c < 2; ++c) {
        const DecodeHistory::Thresholds& t = h.thresholds[c][side];
        alpha[c] = t.alpha;
        beta[c] = t.beta;
        indexA[c] = t.indexA;
      }
      if (!((alpha[0] && beta[0]) || (alpha[1] && beta[1]))) continue;
      const int offset = dir == 0 ? 4 * e : 4 * e * chromaStride;
      DeblockFilter::filterChromaEdges(h.origin[SAMPLE_CB] + offset, h.origin[SAMPLE_CR] + offset,
                                       dir == 0 ? 1 : chromaStride, dir == 0 ? chromaStride : 1, h.bS[dir][2 * e],
                                       alpha, beta, indexA);
    }
  }
}

// The thresholds and sample origins come from the history that deblockMacroBlock filled.
void VDDecoderH264::filterEdge(VDPicture* pic, VDMacroBlock*, SampleType plane, bool verticalEdge, int xE, int yE,
                               const DecodeHistory& history) {
  const bool luma = plane == SAMPLE_LUMA;
  const int e = verticalEdge ? xE : yE;
  const DecodeHistory::Thresholds& t = history.thresholds[plane][e > 0 ? 0 : verticalEdge ? 1 : 2];
  if (t.alpha == 0 || t.beta == 0) return;  // no line can pass the thresholds
  const int stride = luma ? pic->width : pic->width / 2;
  const int8_t* bs = history.bS[verticalEdge ? 0 : 1][luma ? e / 4 : e / 2];
  const int step = verticalEdge ? 1 : stride;
  const int across = verticalEdge ? stride : 1;  // from one line to the next
  uint8_t* q0 = history.origin[plane] + (verticalEdge ? e : e * stride);
  if (luma)
    DeblockFilter::filterLumaEdge(q0, step, across, bs, t.alpha, t.beta, t.indexA);
  else
    DeblockFilter::filterChromaEdge(q0, step, across, bs, t.alpha, t.beta, t.indexA);
}
