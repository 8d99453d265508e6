#pragma once

#include "videotools/h264/IntraReferenceSamples.h"
#include "videotools/h264/PredictionBlock.h"

// The sample arithmetic of intra prediction, free of any picture: each
// function reads a gathered reference set and writes a PredictionBlock.
class IntraPredictor {
 public:
  // Intra 4x4 / 8x8 mode 0..8 for the block at the PredictionBlock's origin;
  // N comes from the reference set. Other modes write nothing.
  static void predictNxN(const IntraReferenceSamples& s, int mode, PredictionBlock& pb);
  // Reference sample filtering of Intra 8x8, in place.
  static void filter8x8(IntraReferenceSamples& s);
  // The same when every sample (corner, 16 top, 8 left) is available, as inside most pictures;
  // filter8x8 remains the checked reference.
  static void filter8x8Whole(IntraReferenceSamples& s);
  // Intra16x16PredMode 0..3 over the whole 16x16 (16 top and 16 left samples).
  static void predict16x16(const IntraReferenceSamples& s, int mode, PredictionBlock& pb);
  // intra_chroma_pred_mode 0..3 over an 8x8 chroma component.
  static void predictChroma(const IntraReferenceSamples& s, int mode, PredictionBlock& pb);

  // The two above read straight from the picture, as the decoder runs them: at is the top-left
  // sample of the component, rows stride apart; availA, availB and availD say whether the left
  // column, the row above and the corner may be used. False, with nothing written, when the mode
  // needs a side that is not available (only broken streams ask that): the gathered forms above
  // take those, and remain the checked reference.
  static bool predict16x16Rows(const uint8_t* at, int stride, bool availA, bool availB, bool availD, int mode,
                               PredictionBlock& pb);
  static bool predictChromaRows(const uint8_t* at, int stride, bool availA, bool availB, bool availD, int mode,
                                PredictionBlock& pb);
  // The same written to rows outStride apart from out: the picture itself when no residual
  // follows (every neighbouring sample is read before any is written).
  static bool predict16x16Rows(const uint8_t* at, int stride, bool availA, bool availB, bool availD, int mode,
                               uint8_t* out, int outStride);
  static bool predictChromaRows(const uint8_t* at, int stride, bool availA, bool availB, bool availD, int mode,
                                uint8_t* out, int outStride);
  // Intra 4x4 mode 0..8 read straight from the picture at the block's top-left sample, written to
  // rows outStride apart; availC says whether the four samples right of the row above may be used
  // (else the last of that row stands for them). False, with nothing written, when the mode needs
  // a side that is not available: predictNxN takes those, and remains the checked reference.
  static bool predict4x4Rows(const uint8_t* at, int stride, bool availA, bool availB, bool availC, bool availD,
                             int mode, uint8_t* out, int outStride);
  // The same for Intra 8x8, reference filtering included, where the left column, the row above
  // and the corner are all available (as inside most pictures) and for the modes other than
  // Vertical_Right and Horizontal_Down; false, with nothing written, otherwise.
  static bool predict8x8Rows(const uint8_t* at, int stride, bool availA, bool availB, bool availC, bool availD,
                             int mode, uint8_t* out, int outStride);
};
