#pragma once

#include <cstdint>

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

  // The element readers of mb_pred and sub_mb_pred (MacroblockPrediction).
  int decodePrevIntraPredModeFlag(VDParser& p) { return CavlcDecoder::decode(SE_PrevIntra4x4PredModeFlag, p, nullptr); }
  int decodeRemIntraPredMode(VDParser& p) { return CavlcDecoder::decode(SE_RemIntra4x4PredMode, p, nullptr); }
  void decodeIntraPredModes(VDParser& p, int16_t* requests, int blocks) {
    for (int i = 0; i < blocks; i++)
      requests[i] = int16_t(decodePrevIntraPredModeFlag(p) ? -1 : decodeRemIntraPredMode(p));
  }
  int decodeIntraChromaPredMode(VDParser& p) { return CavlcDecoder::decode(SE_IntraChromaPredMode, p, nullptr); }
  int decodeSubMbType(VDParser& p) { return CavlcDecoder::decode(SE_SubMbType, p, nullptr); }
  int decodeRefIdx(VDParser& p, ResidualIndex* r) { return CavlcDecoder::decode(SE_RefIdx, p, r); }
  int decodeMvd(VDParser& p, ResidualIndex* r) { return CavlcDecoder::decode(SE_Mvd, p, r); }

  int slice_type = 0;

 private:
  void construct();
};
