#pragma once

#include <cstdint>

// The prediction of one macroblock component. Intra prediction and inter
// prediction fill it, reconstruction adds the residual to it. Samples are
// stored column by column: sample (x, y) at x * 16 + y.
struct PredictionBlock {
  uint8_t samples[256];
  uint8_t usedWidth;   // 16 for luma, 8 for chroma
  uint8_t usedHeight;
  int32_t blockIndex;  // block or partition being predicted
  int32_t subIndex;    // sub-partition, 0 for intra blocks
  uint8_t blockWidth;  // 16, 8 or 4
  uint8_t blockHeight;
  int32_t x0;          // top-left of the current block inside the array
  int32_t y0;

  uint8_t& at(int x, int y) { return samples[y * 16 + x]; }
  uint8_t at(int x, int y) const { return samples[y * 16 + x]; }

  // Whole component, block 0 at the origin.
  void setup(int size) {
    usedWidth = usedHeight = static_cast<uint8_t>(size);
    blockIndex = subIndex = 0;
    blockWidth = blockHeight = static_cast<uint8_t>(size);
    x0 = y0 = 0;
  }
};

// Where inter prediction writes a macroblock's samples: each component's top-left and the
// distance between its rows. Prediction blocks (rows 16 apart) when a residual is added later,
// the picture itself when the prediction is the macroblock's final samples.
// The macroblock's column and row come along, worked out once per macroblock.
struct InterTarget {
  uint8_t* plane[3];  // luma, Cb, Cr
  int stride[3];
  int mbX, mbY;

  static InterTarget of(PredictionBlock& luma, PredictionBlock& cb, PredictionBlock& cr, int mbX, int mbY) {
    return InterTarget{{luma.samples, cb.samples, cr.samples}, {16, 16, 16}, mbX, mbY};
  }
};
