#pragma once

#include <cstdint>

// Quarter-sample luma interpolation (clause 8.4.2.2.1) of a block of up to 16 x 16 from a
// window of reference samples: the block's sample (x, y) is window[(y + 2) * kWindowStride + x + 2],
// with two samples before and three after in each direction. Output rows are 16 apart.
namespace lumainterpolation {

constexpr int kWindowStride = 21;

// The formulas of the standard sample by sample: the checked reference.
void plain(int xFrac, int yFrac, const uint8_t* window, int w, int h, uint8_t* out);
// What the decoder runs: SSE2 where the build has it, else separable passes computing each
// intermediate value once. Both read only the samples the block's formulas name: the margins of
// a direction only when its fraction is not 0.
void fast(int xFrac, int yFrac, const uint8_t* window, int w, int h, uint8_t* out);
// The same over a window whose rows are stride apart (a reference picture read in place), into
// rows outStride apart (the picture itself when nothing is added to the prediction).
void fast(int xFrac, int yFrac, const uint8_t* window, int stride, int w, int h, uint8_t* out, int outStride = 16);

}  // namespace lumainterpolation
