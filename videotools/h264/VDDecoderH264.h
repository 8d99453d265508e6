#pragma once

#include <cstdint>

#include "videotools/core/VDLogging.h"
#include "videotools/h264/IntraReferenceSamples.h"
#include "videotools/h264/PartitionMotion.h"
#include "videotools/h264/PredictionBlock.h"

class VDPicture;
class VDMacroBlock;

// Plane of a deblocking edge.
enum SampleType : int { SAMPLE_CB = 0, SAMPLE_CR = 1, SAMPLE_LUMA = 2 };

// Boundary strengths of one macroblock: for each direction (0 vertical
// edges, 1 horizontal edges), each luma edge (0, 4, 8, 12) and each run of
// four luma lines along it. A chroma edge takes the strength of the luma
// edge it lies on, in the same direction.
struct DecodeHistory {
  int8_t bS[2][4][4];
};

// The toolkit's own H.264 decoder. This part reconstructs and deblocks
// parsed pictures: one at a time on the caller's thread (decodePicture),
// or macroblock by macroblock for a decoding pipeline.
class VDDecoderH264 : public VDLogging {
 public:
  explicit VDDecoderH264(VDLogger* sink = nullptr);
  ~VDDecoderH264() override;

  const char* getName() const { return "H264 Decoder"; }

  // Reconstructs and (unless skipDeblocking) deblocks a completely parsed
  // picture of intra macroblocks.
  void decodePicture(VDPicture* picture);
  void decodeMacroblock(VDPicture* picture, VDMacroBlock* mb);

  // Intra prediction.
  void deriveIntra4x4PredModes(VDPicture* picture, VDMacroBlock* mb);
  void deriveIntra8x8PredModes(VDPicture* picture, VDMacroBlock* mb);
  void predictIntraNxN(VDPicture* picture, VDMacroBlock* mb, int blkIdx, PredictionBlock& pb, int n);
  void predictIntra4x4(VDPicture* picture, VDMacroBlock* mb, int blkIdx, PredictionBlock& pb);
  static void filterIntra8x8Samples(IntraReferenceSamples& s);
  void predictIntra16x16(VDPicture* picture, VDMacroBlock* mb, PredictionBlock& pb);
  void predictIntraChroma(VDPicture* picture, VDMacroBlock* mb, int component, PredictionBlock& pb);

  // Residual added to the prediction and stored in the picture.
  void reconstructLuma4x4(VDPicture* picture, VDMacroBlock* mb, int blkIdx, const PredictionBlock& pb,
                          const int16_t* levels);
  void reconstructLuma8x8(VDPicture* picture, VDMacroBlock* mb, int blkIdx, const PredictionBlock& pb,
                          const int16_t* levels);
  void reconstructLuma16x16(VDPicture* picture, VDMacroBlock* mb, const PredictionBlock& pb,
                            const int16_t* levels);
  void reconstructChroma(VDPicture* picture, VDMacroBlock* mb, const PredictionBlock& pb, const int16_t* levels,
                         int component);

  // Deblocking.
  void deblockMacroBlock(VDPicture* picture, VDMacroBlock* mb);
  void filterEdge(VDPicture* picture, VDMacroBlock* mb, SampleType plane, bool verticalEdge, int xE, int yE,
                  const DecodeHistory& history);
  // Strength of the edge between the 4x4 luma blocks holding p0 (in p) and
  // q0 (in q), given as luma positions inside their macroblocks.
  int calculateBS(VDPicture* picture, bool verticalEdge, const VDMacroBlock& p, const VDMacroBlock& q, int xp,
                  int yp, int xq, int yq);

  // Inter prediction of P and B macroblocks (stream decoding).
  void decodeInterMacroblock(VDPicture* picture, VDMacroBlock* mb);
  void predictInter(VDPicture* picture, VDMacroBlock* mb, const int16_t* parsed, PredictionBlock& luma,
                    PredictionBlock& cb, PredictionBlock& cr);
  void deriveMotion(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx, const int16_t* parsed,
                    PartitionMotion& m);
  void deriveSkipMotion(VDPicture* picture, VDMacroBlock* mb, PartitionMotion& m);
  void deriveDirectMotion(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx, PartitionMotion& m);
  ColocatedInfo findColocated(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx);
  void predictMotionVector(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx, int list,
                           int currSubMbType, int refIdx, bool medianOnly, int16_t* mvp);
  NeighbourMotion getNeighbourMotion(VDPicture* picture, VDMacroBlock* mb, int n, int mbPartIdx, int subMbPartIdx,
                                     int currSubMbType, int list);
  // Predicts the luma block (x0, y0, w, h) of a partition and its chroma from the motion in the record.
  void predictInterSamples(VDPicture* picture, VDMacroBlock* mb, int mbPartIdx, int subMbPartIdx, int x0, int y0,
                           int w, int h, PredictionBlock& luma, PredictionBlock& cb, PredictionBlock& cr);

  int32_t frameLimit = -1;
  uint8_t skipDeblocking = 0;
  VDPicture* currentPicture = nullptr;
  VDMacroBlock* currentMacroblock = nullptr;

 private:
  PredictionBlock predLuma{}, predCb{}, predCr{};
  // Spatial direct: reference indices and predictors shared by every block of one macroblock.
  struct SpatialDirect {
    const VDMacroBlock* mb = nullptr;
    int16_t refIdx[2] = {-1, -1};
    int16_t mvp[2][2] = {{0, 0}, {0, 0}};
  } spatial;
};
