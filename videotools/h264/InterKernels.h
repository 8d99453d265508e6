#pragma once

#include <cstdint>

// Sample kernels of inter prediction: eighth-sample chroma interpolation (clause 8.4.2.2.2) and the
// default and implicitly weighted combination of two predictions (clause 8.4.2.3). Blocks are up to
// 16 x 16; predictions are rows 16 bytes apart unless a stride says otherwise (the picture itself).
// Each kernel has the standard's per-sample form, the checked reference, and the vector form the
// decoder runs.
namespace interkernels {

// Chroma block w x h (w, h in 2, 4, 8) from src, rows srcStride apart, with one more sample to the
// right and below; xFrac, yFrac in 0..7.
void chromaPlain(int xFrac, int yFrac, const uint8_t* src, int srcStride, int w, int h, uint8_t* out,
                 int outStride = 16);
void chromaFast(int xFrac, int yFrac, const uint8_t* src, int srcStride, int w, int h, uint8_t* out);
// The same block of Cb and Cr at once (both sources rows srcStride apart): what the decoder runs.
// With SSE2 and w 4 or 8 it reads the column right of the block only when xFrac is not 0, and the
// row below only when yFrac is not 0.
void chromaPairFast(int xFrac, int yFrac, const uint8_t* cb, const uint8_t* cr, int srcStride, int w, int h,
                    uint8_t* outCb, uint8_t* outCr, int outStride = 16);

// dst = (dst + other + 1) >> 1 over w x h (w in 2, 4, 8, 16); dst rows dstStride apart, other's 16.
void averagePlain(uint8_t* dst, const uint8_t* other, int w, int h, int dstStride = 16);
void averageFast(uint8_t* dst, const uint8_t* other, int w, int h, int dstStride = 16);

// dst = Clip1((dst * w0 + other * (64 - w0) + 32) >> 6), w0 in -64..128 as implicit weights are.
void weightedPlain(uint8_t* dst, const uint8_t* other, int w, int h, int w0, int dstStride = 16);
void weightedFast(uint8_t* dst, const uint8_t* other, int w, int h, int w0, int dstStride = 16);

}  // namespace interkernels
