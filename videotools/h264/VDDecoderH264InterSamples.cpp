// Inter sample prediction of VDDecoderH264: quarter-sample luma and
// eighth-sample chroma interpolation from a reference frame or field, and
// the default or implicitly weighted combination of the two lists.
#include <cstdlib>
#include <cstring>

#include "videotools/core/VDException.h"
#include "videotools/h264/InterKernels.h"
#include "videotools/h264/LumaInterpolation.h"
#include "videotools/h264/SampleClip.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

using Layout = VDMacroBlock;

// One plane of a reference frame or field: rows `stride` bytes apart.
struct RefPlane {
  const uint8_t* base;
  int stride;
  int width;
  int height;
};

// The planes of a reference: [0] Cb, [1] Cr, [2] luma.
inline __attribute__((always_inline)) void planesOf(const RefListEntry& e, RefPlane* planes) {
  VDFrameStore* s = e.store;
  const uint8_t* samples;
  int w, h;  // of the whole buffer (a frame, or a coded field)
  bool alternateLines = false;
  int parityLine = 0;
  if (e.parity == 0 && s->frame) {
    // A frame picture, the usual case: its buffer as it is.
    samples = s->frame->samples;
    w = s->frame->width;
    h = s->frame->height;
  } else if (e.parity == 0) {
    samples = s->frameSamples();
    w = s->frameWidth();
    h = s->frameHeight();
  } else {
    const int idx = e.parity == 1 ? 1 : 0;
    if (s->field[idx]) {
      samples = s->field[idx]->samples;
      w = s->field[idx]->width;
      h = s->field[idx]->height;
    } else if (s->frame) {
      // A field of a coded frame: every other line.
      samples = s->frame->samples;
      w = s->frame->width;
      h = s->frame->height;
      alternateLines = true;
      parityLine = idx;
    } else {
      samples = nullptr;
      w = h = 0;
    }
  }
  if (!samples) throw VDException("Reference picture missing");
  // Shifts, not divisions: sizes are positive and even.
  const int lumaSize = w * h;
  const int line = alternateLines ? 1 : 0;  // log2 of the lines from one row to the next
  planes[2] = RefPlane{samples + parityLine * w, w << line, w, h >> line};
  const int cw = w >> 1, ch = h >> 1;
  const uint8_t* cb = samples + lumaSize + parityLine * cw;
  planes[0] = RefPlane{cb, cw << line, cw, ch >> line};
  planes[1] = RefPlane{cb + (lumaSize >> 2), cw << line, cw, ch >> line};
}

// Reference samples from (x, y) on, w x h of them, with positions outside repeated from the edge.
inline void fetch(const RefPlane& r, int x, int y, int w, int h, uint8_t* dst, int dstStride) {
  if (x >= 0 && y >= 0 && x + w <= r.width && y + h <= r.height) {
    const uint8_t* src = r.base + y * r.stride + x;
    for (int j = 0; j < h; ++j) std::memcpy(dst + j * dstStride, src + j * r.stride, size_t(w));
    return;
  }
  // Columns left of the plane repeat its first sample, those right of it its last; the rest is copied.
  const int left = clip3(0, w, -x), right = clip3(left, w, r.width - x);
  for (int j = 0; j < h; ++j) {
    const uint8_t* row = r.base + clip3(0, r.height - 1, y + j) * r.stride;
    uint8_t* out = dst + j * dstStride;
    if (left) std::memset(out, row[0], size_t(left));
    if (right > left) std::memcpy(out + left, row + x + left, size_t(right - left));
    if (w > right) std::memset(out + right, row[r.width - 1], size_t(w - right));
  }
}

constexpr int W = lumainterpolation::kWindowStride;  // window row length: 16 samples and 5 more for the six taps

// The blocks reaching past the picture's edges, from windows with the edges repeated. Out of line,
// so that the windows' stack frame is set up only for them.
__attribute__((noinline)) void interpolateLumaWindow(const RefPlane& r, int xInt, int yInt, int xFrac, int yFrac,
                                                     int w, int h, uint8_t* out, int outStride) {
  uint8_t win[W * W];
  fetch(r, xInt - 2, yInt - 2, w + 5, h + 5, win, W);
  lumainterpolation::fast(xFrac, yFrac, win, W, w, h, out, outStride);
}

__attribute__((noinline)) void interpolateChromaWindows(const RefPlane& cb, const RefPlane& cr, int xInt, int yInt,
                                                        int xFrac, int yFrac, int w, int h, uint8_t* outCb,
                                                        uint8_t* outCr, int outStride) {
  uint8_t winCb[W * W], winCr[W * W];
  fetch(cb, xInt, yInt, w + 1, h + 1, winCb, W);
  fetch(cr, xInt, yInt, w + 1, h + 1, winCr, W);
  interkernels::chromaPairFast(xFrac, yFrac, winCb, winCr, W, w, h, outCb, outCr, outStride);
}

// Reads the reference in place when the block and the six-tap filter's margins (two samples before,
// three after) lie inside it; otherwise from a window with the edges repeated. The kernels read
// only the samples their formulas name: a direction without a fraction needs no margin, so
// blocks on the picture's edges mostly moving along it (or not at all) are read in place too.
inline __attribute__((always_inline)) void interpolateLumaBlock(const RefPlane& r, int xInt, int yInt, int xFrac,
                                                                int yFrac, int w, int h, uint8_t* out, int outStride) {
  const int before = xFrac ? 2 : 0, above = yFrac ? 2 : 0;
  if (xInt >= before && yInt >= above && xInt + w + 3 * (before / 2) <= r.width &&
      yInt + h + 3 * (above / 2) <= r.height) {
    lumainterpolation::fast(xFrac, yFrac, r.base + (yInt - 2) * r.stride + xInt - 2, r.stride, w, h, out, outStride);
    return;
  }
  interpolateLumaWindow(r, xInt, yInt, xFrac, yFrac, w, h, out, outStride);
}

// Cb and Cr samples of a w x h block (clause 8.4.2.2.2) into outCb and outCr (rows outStride
// apart). The two planes have the same size and layout. The sample right of the block and the
// row below are read only for a fraction in their direction (always for blocks 2 wide).
inline __attribute__((always_inline)) void interpolateChromaBlocks(const RefPlane& cb, const RefPlane& cr, int xInt,
                                                                   int yInt, int xFrac, int yFrac, int w, int h,
                                                                   uint8_t* outCb, uint8_t* outCr, int outStride) {
#ifdef __SSE2__
  const int right = (xFrac || w < 4) ? 1 : 0, below = (yFrac || w < 4) ? 1 : 0;
#else
  const int right = 1, below = 1;  // the per-sample form reads both always
#endif
  if (xInt >= 0 && yInt >= 0 && xInt + w + right <= cb.width && yInt + h + below <= cb.height) {
    const int offset = yInt * cb.stride + xInt;
    interkernels::chromaPairFast(xFrac, yFrac, cb.base + offset, cr.base + offset, cb.stride, w, h, outCb, outCr,
                                 outStride);
    return;
  }
  interpolateChromaWindows(cb, cr, xInt, yInt, xFrac, yFrac, w, h, outCb, outCr, outStride);
}

// The macroblocks after this one mostly move alike: the reference lines they will read, 64 luma
// samples right of (x, y), are asked for a quarter of the rows per macroblock, so that each line
// is asked for once over the four macroblocks it spans (and the chroma lines likewise).
inline void prefetchAhead(const RefPlane* planes, int mbX, int x, int y) {
  const RefPlane& l = planes[2];
  const int lx = clip3(0, l.width - 1, x + 64), ly = clip3(0, l.height - 4, y + (mbX & 3) * 4);
  for (int k = 0; k < 4; ++k) __builtin_prefetch(l.base + (ly + k) * l.stride + lx);
  const RefPlane& c = planes[0];
  const int cx = clip3(0, c.width - 1, x / 2 + 32), cy = clip3(0, c.height - 2, y / 2 + (mbX & 3) * 2);
  const ptrdiff_t crOffset = planes[1].base - c.base;
  for (int k = 0; k < 2; ++k) {
    __builtin_prefetch(c.base + (cy + k) * c.stride + cx);
    __builtin_prefetch(c.base + crOffset + (cy + k) * c.stride + cx);
  }
}

// Implicit weights (clause 8.4.2.3.1) of every pair of reference indices of a slice.
void implicitWeights(const VDPicture* pic, VDSliceParams& sp) {
  const int cur = pic->PicOrderCnt;
  for (int i = 0; i < sp.refCount[0] && i < 32; ++i) {
    for (int k = 0; k < sp.refCount[1] && k < 32; ++k) {
      const RefListEntry& e0 = sp.refList[0][i];
      const RefListEntry& e1 = sp.refList[1][k];
      int w0 = 32;
      if (e0.store && e1.store && e0.shortTerm && e1.shortTerm && e1.poc - e0.poc != 0) {
        const int tb = clip3(-128, 127, cur - e0.poc);
        const int td = clip3(-128, 127, e1.poc - e0.poc);
        const int tx = (16384 + std::abs(td / 2)) / td;
        const int scale = clip3(-1024, 1023, (tb * tx + 32) >> 6);
        if ((scale >> 2) >= -64 && (scale >> 2) <= 128) w0 = 64 - (scale >> 2);
      }
      sp.implicitW0[i][k] = int16_t(w0);
    }
  }
  sp.implicitReady = true;
}

// The prediction of one partition. Inlined into each caller, so that the whole-macroblock caller's
// constant position and size fold into the addresses and edge checks.
inline __attribute__((always_inline)) void predictPartition(VDDecoderH264& d, VDPicture* pic, VDMacroBlock* mb, int p,
                                                            int s, int x0, int y0, int w, int h,
                                                            const InterTarget& target) {
  if (pic->MbaffFrameFlag) throw VDException("MBaff not implemented");
  VDSliceParams& sp = pic->slices[size_t(mb->sliceNum)];
  const int mbX = target.mbX, mbY = target.mbY;
  const bool lists = !mb->isP();
  // The first list used predicts straight into the blocks; a second one into tmp, then the two combine.
  const int* stride = target.stride;
  uint8_t* dst[3] = {target.plane[0] + y0 * stride[0] + x0, target.plane[1] + (y0 / 2) * stride[1] + x0 / 2,
                     target.plane[2] + (y0 / 2) * stride[2] + x0 / 2};
  alignas(16) uint8_t tmp[3][256];  // luma, Cb, Cr in rows of 16
  int used[2], refIdx[2] = {0, 0};
  int n = 0;
  for (int list = 0; list < (lists ? 2 : 1); ++list) {
    used[list] = mb->predFlag(list, p);
    if (!used[list]) continue;
    uint8_t* second[3] = {tmp[0], tmp[1], tmp[2]};
    uint8_t* const* out = n == 0 ? dst : second;
    static const int kRowsOf16[3] = {16, 16, 16};
    const int* outStride = n == 0 ? stride : kRowsOf16;
    ++n;
    refIdx[list] = mb->refIdx(list, p);
    if (refIdx[list] < 0 || refIdx[list] >= sp.refCount[list] || !sp.refList[list][refIdx[list]].store)
      throw VDException("Reference picture missing");
    const RefListEntry& e = sp.refList[list][refIdx[list]];
    const int base = Layout::mvAt(list, p, s);
    const int mvx = mb->partition[base], mvy = mb->partition[base + 1];
    const int xAL = mbX * 16 + x0, yAL = mbY * 16 + y0;
    // The last lines the six taps and the chroma taps read (field vectors shift chroma by up to two).
    if (!d.waitForReferenceLines(e.store, yAL + (mvy >> 2) + h + 2, yAL / 2 + ((mvy + 2) >> 3) + h / 2)) return;
    RefPlane planes[3];
    planesOf(e, planes);
    interpolateLumaBlock(planes[2], xAL + (mvx >> 2), yAL + (mvy >> 2), mvx & 3, mvy & 3, w, h, out[0],
                         outStride[0]);
    if (p == 0 && s == 0) prefetchAhead(planes, mbX, xAL + (mvx >> 2), yAL + (mvy >> 2));
    // Chroma vectors between fields of opposite parity shift by a quarter chroma line.
    int mvCy = mvy;
    if (pic->structure != 0) {
      if (e.parity == 1 && pic->structure == 2) mvCy -= 2;
      else if (e.parity == 2 && pic->structure == 1) mvCy += 2;
    }
    const int xAC = mbX * 8 + x0 / 2, yAC = mbY * 8 + y0 / 2;
    interpolateChromaBlocks(planes[0], planes[1], xAC + (mvx >> 3), yAC + (mvCy >> 3), mvx & 7, mvCy & 7, w / 2,
                            h / 2, out[1], out[2], outStride[1]);
  }
  if (!lists) used[1] = 0;
  if (n == 0) throw VDException("Partition without prediction");
  if (!(used[0] && used[1])) return;

  int w0 = 32;
  const bool implicit = sp.weighted_bipred_idc == 2;
  if (implicit) {
    if (!sp.implicitReady) implicitWeights(pic, sp);
    w0 = refIdx[0] < 32 && refIdx[1] < 32 ? sp.implicitW0[refIdx[0]][refIdx[1]] : 32;
  }
  for (int c = 0; c < 3; ++c) {
    const int bw = c == 0 ? w : w / 2, bh = c == 0 ? h : h / 2;
    if (implicit) interkernels::weightedFast(dst[c], tmp[c], bw, bh, w0, stride[c]);
    else interkernels::averageFast(dst[c], tmp[c], bw, bh, stride[c]);
  }
}

}  // namespace

void VDDecoderH264::predictInterSamples(VDPicture* pic, VDMacroBlock* mb, int p, int s, int x0, int y0, int w,
                                        int h, const InterTarget& target) {
  predictPartition(*this, pic, mb, p, s, x0, y0, w, h, target);
}

void VDDecoderH264::predictInterSamples16x16(VDPicture* pic, VDMacroBlock* mb, const InterTarget& target) {
  predictPartition(*this, pic, mb, 0, 0, 0, 0, 16, 16, target);
}

void VDDecoderH264::predictInterSamples(VDPicture* pic, VDMacroBlock* mb, int p, int s, int x0, int y0, int w,
                                        int h, PredictionBlock& luma, PredictionBlock& cb, PredictionBlock& cr) {
  const int mbX = mb->mbAddr % pic->PicWidthInMbs, mbY = mb->mbAddr / pic->PicWidthInMbs;
  predictInterSamples(pic, mb, p, s, x0, y0, w, h, InterTarget::of(luma, cb, cr, mbX, mbY));
}
