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
  if (m.skipped || m.predClass == MB_CLASS_SKIPPED) return false;
  if (!((m.coded_block_pattern >> ((y / 8) * 2 + x / 8)) & 1)) return false;
  const int16_t* v;
  int n;
  if (m.transform_size_8x8_flag) {
    v = m.levels + 64 * ((y / 8) * 2 + x / 8);
    n = 64;
  } else {
    v = m.levels + 16 * kBlockAt[y / 4][x / 4];
    n = 16;
  }
  for (int i = 0; i < n; ++i)
    if (v[i]) return true;
  return false;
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
  const int idc = sliceNum >= 0 && sliceNum < static_cast<int>(pic->slices.size())
                      ? pic->slices[sliceNum].disable_deblocking_filter_idc
                      : pic->disable_deblocking_filter_idc;
  if (idc == 1) {
    deblockStates.breakWalk();
    return;
  }
  if (pic->MbaffFrameFlag) throw VDException("Deblocking filter, mbaff not implemented");
  const int w = pic->PicWidthInMbs;
  const int mbX = mb->mbAddr % w, mbY = mb->mbAddr / w;
  const bool filterLeft = mbX > 0 && !(idc == 2 && mb->mbAddrA < 0);
  const bool filterTop = mbY > 0 && !(idc == 2 && mb->mbAddrB < 0);
  const bool t8 = mb->transform_size_8x8_flag != 0;

  // Strengths from the compact states; calculateBS reads the records and is the checked reference.
  const DeblockMbState& q = deblockStates.current(pic, *mb);
  const DeblockMbState* across[2] = {
      filterLeft ? &deblockStates.neighbour(pic, pic->macroblocks[mb->mbAddr - 1], 0) : nullptr,
      filterTop ? &deblockStates.neighbour(pic, pic->macroblocks[mb->mbAddr - w], 1) : nullptr};
  DecodeHistory h;
  uint8_t anyEdge[2];
  DeblockMbState::strengths(q, across[0], across[1], t8, pic->structure != 0, h.bS, anyEdge);
  for (int e = 0; e < 4; ++e)
    if (anyEdge[0] & (1u << e)) filterEdge(pic, mb, SAMPLE_LUMA, true, 4 * e, -1, h);
  for (int e = 0; e < 4; ++e)
    if (anyEdge[1] & (1u << e)) filterEdge(pic, mb, SAMPLE_LUMA, false, -1, 4 * e, h);
  for (SampleType plane : {SAMPLE_CB, SAMPLE_CR}) {
    if (anyEdge[0] & 1u) filterEdge(pic, mb, plane, true, 0, -1, h);
    if (anyEdge[0] & 4u) filterEdge(pic, mb, plane, true, 4, -1, h);
    if (anyEdge[1] & 1u) filterEdge(pic, mb, plane, false, -1, 0, h);
    if (anyEdge[1] & 4u) filterEdge(pic, mb, plane, false, -1, 4, h);
  }
}

void VDDecoderH264::filterEdge(VDPicture* pic, VDMacroBlock* mb, SampleType plane, bool verticalEdge, int xE,
                               int yE, const DecodeHistory& history) {
  const bool luma = plane == SAMPLE_LUMA;
  const int w = pic->PicWidthInMbs;
  const int mbX = mb->mbAddr % w, mbY = mb->mbAddr / w;
  const int size = luma ? 16 : 8;
  const int stride = luma ? pic->width : pic->width / 2;
  uint8_t* base = pic->samples + (luma ? 0 : plane == SAMPLE_CB ? pic->lumaSize : pic->crOffset) +
                  mbY * size * stride + mbX * size;
  const int e = verticalEdge ? xE : yE;
  const VDMacroBlock& p =
      e > 0 ? *mb : pic->macroblocks[verticalEdge ? mb->mbAddr - 1 : mb->mbAddr - w];
  const bool known = mb->sliceNum >= 0 && mb->sliceNum < static_cast<int>(pic->slices.size());
  int qPp = p.QPY, qPq = mb->QPY;
  if (!luma) {
    // Both sides take the chroma offsets of the current (q) macroblock's slice.
    const int offset = plane == SAMPLE_CB
                           ? (known ? pic->slices[mb->sliceNum].chroma_qp_index_offset : pic->chroma_qp_index_offset)
                           : (known ? pic->slices[mb->sliceNum].second_chroma_qp_index_offset
                                    : pic->second_chroma_qp_index_offset);
    qPp = DeblockFilter::chromaQp(qPp, offset);
    qPq = DeblockFilter::chromaQp(qPq, offset);
  }
  const int qPav = (qPp + qPq + 1) >> 1;
  int offA = pic->FilterOffsetA, offB = pic->FilterOffsetB;
  if (known) {
    offA = pic->slices[mb->sliceNum].FilterOffsetA;
    offB = pic->slices[mb->sliceNum].FilterOffsetB;
  }
  const int indexA = DeblockFilter::clip51(qPav + offA);
  const int indexB = DeblockFilter::clip51(qPav + offB);
  const int alpha = DeblockFilter::alphaTable[indexA];
  const int beta = DeblockFilter::betaTable[indexB];
  if (alpha == 0 || beta == 0) return;  // no line can pass the thresholds
  const int8_t* bs = history.bS[verticalEdge ? 0 : 1][luma ? e / 4 : e / 2];
  const int step = verticalEdge ? 1 : stride;
  const int across = verticalEdge ? stride : 1;  // from one line to the next
  uint8_t* q0 = verticalEdge ? base + e : base + e * stride;
  if (luma)
    DeblockFilter::filterLumaEdge(q0, step, across, bs, alpha, beta, indexA);
  else
    DeblockFilter::filterChromaEdge(q0, step, across, bs, alpha, beta, indexA);
}
