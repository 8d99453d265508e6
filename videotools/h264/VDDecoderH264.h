#pragma once

#include <cstdint>

#include "videotools/core/VDLogging.h"
#include "videotools/h264/IntraReferenceSamples.h"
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

  int32_t frameLimit = -1;
  uint8_t skipDeblocking = 0;
  VDPicture* currentPicture = nullptr;
  VDMacroBlock* currentMacroblock = nullptr;

 private:
  PredictionBlock predLuma{}, predCb{}, predCr{};
};
