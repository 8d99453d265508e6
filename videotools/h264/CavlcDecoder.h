#pragma once

#include "videotools/h264/EntropyDecoder.h"

class VDMacroBlock;

// CAVLC entropy decoder of one slice: Exp-Golomb elements through the bit
// reader and residual_block_cavlc with the nC derivation of clause 9.2.1.
class CavlcDecoder : public EntropyDecoder {
 public:
  CavlcDecoder(naluSlice* slice, VDPicture* picture, VDLogger* sink);
  // For tests and callers without a slice header object.
  CavlcDecoder(VDPicture* picture, int sliceType, VDLogger* sink);
  ~CavlcDecoder() override = default;

  int decode(SyntaxElementType type, VDParser& parser, ResidualIndex* r) override;
  void restartEngine() override {}
  // Writes maxNumCoeff levels (zeros included) and the block's TotalCoeff.
  void residual_block(ResidualIndex* r, short* coeffLevel, int startIdx, int endIdx, int maxNumCoeff,
                      VDParser& parser);
  int nC(const ResidualIndex& r) const;

  int slice_type = 0;

 private:
  void construct();
};
