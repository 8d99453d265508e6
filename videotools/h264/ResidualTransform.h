#pragma once

#include <cstdint>

class VDPicture;
class VDMacroBlock;

// Turns the levels of one residual block into residual samples: inverse
// scan, scaling with the picture's scaling lists, inverse transform.
// A plain stack object; setContext comes before every transform.
class ResidualTransform {
 public:
  int32_t coefficients[64];  // row-major, 8 per row
  int32_t residual[64];      // row-major, 8 per row
  int32_t component = 2;     // 0 Cb, 1 Cr, 2 luma
  const VDPicture* picture = nullptr;
  const VDMacroBlock* macroblock = nullptr;

  // What setContext derives from the picture and macroblock: the scaling
  // list of this block kind (zig-zag order) and the scan.
  const uint8_t* weights4x4 = nullptr;
  const uint8_t* weights8x8 = nullptr;
  bool fieldScan = false;

  void setContext(int component, const VDPicture* picture, const VDMacroBlock* macroblock);
  // The same from explicit values: lists4x4 holds the six 4x4 lists (6 x 16),
  // lists8x8 the 8x8 lists (at least 2 x 64).
  void setContext(int component, const uint8_t* lists4x4, const uint8_t* lists8x8, bool inter,
                  bool field);

  void inverseScan4x4(const int32_t* levels);
  void transform4x4(const int32_t* levels, int qP, bool scaleDC);
  void transform4x4(const int16_t* levels, int qP, bool scaleDC);
  void transformLumaDC(const int16_t* levels, int qP);
  void transformChromaDC(const int16_t* levels, int qP);
  void transform8x8(const int16_t* levels, int qP);
  // transform4x4 and the store of Clip1(pred + residual) over 4 x 4 samples in one: scanLevels
  // holds 16 levels in scan order; unless scaleDC its entry 0 is ignored and dc, a DC coefficient
  // scaled already, takes its place. pred rows are 16 apart, dst rows dstStride apart.
  // The plain form goes through transform4x4 and residual and is the checked reference; the
  // fast form (SSE2) is what the decoder runs.
  void addTransform4x4Plain(const int16_t* scanLevels, int32_t dc, int qP, bool scaleDC, const uint8_t* pred,
                            uint8_t* dst, int dstStride);
  void addTransform4x4(const int16_t* scanLevels, int32_t dc, int qP, bool scaleDC, const uint8_t* pred,
                       uint8_t* dst, int dstStride) const;
  // transform8x8 and the store of Clip1(pred + residual) over 8 x 8 samples in one; levels in
  // scan order, pred rows 16 apart. As with 4x4 blocks, the plain form is the checked reference
  // and the fast form (SSE2) what the decoder runs.
  void addTransform8x8Plain(const int16_t* levels, int qP, const uint8_t* pred, uint8_t* dst, int dstStride);
  void addTransform8x8(const int16_t* levels, int qP, const uint8_t* pred, uint8_t* dst, int dstStride) const;
  // Clip1(pred + values[g]) over 4 rows of groups x 4 samples (groups 1 to 4), group g taking
  // columns 4 g to 4 g + 3: what 4x4 blocks with a DC coefficient alone add. pred rows are 16
  // apart. Plain form (the checked reference) and SSE2 form.
  static void addFlatPlain(const int32_t* values, int groups, const uint8_t* pred, uint8_t* dst, int dstStride);
  static void addFlat(const int32_t* values, int groups, const uint8_t* pred, uint8_t* dst, int dstStride);
  // Transform of an 8x8 block whose non-zero coefficients all lie in the
  // top-left 4x4 quadrant; coefficients hold the scaled values.
  void inverseTransform8x8Quadrant();

  // DC value of chroma 4x4 block b after transformChromaDC.
  int32_t chromaDC(int b) const { return residual[(b % 2) * 8 + b / 2]; }
  // dcY of the 4x4 block in block row i, block column j after transformLumaDC.
  int32_t lumaDC(int i, int j) const { return residual[i * 8 + j]; }

  static int32_t normAdjust4x4(int m, int i, int j);
  static int32_t normAdjust8x8(int m, int i, int j);
  // Scan index of each raster position (weight lookup).
  static const int32_t zigZagIndex4x4[16];
  static const int32_t scanningZigZag[64];

 private:
  void inverseTransform8x8();
};
