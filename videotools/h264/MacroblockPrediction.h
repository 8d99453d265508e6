#pragma once

#include <cstdint>

#include "videotools/core/VDException.h"
#include "videotools/h264/ResidualIndex.h"
#include "videotools/h264/VDMacroBlock.h"

class VDParser;

// mb_pred and sub_mb_pred (clauses 7.3.5.1 and 7.3.5.2) for both entropy
// decoders. The decoder is a template parameter so that the CABAC element
// readers are called directly, with no virtual call per element. Decoder
// offers decodeIntraPredModes (parser, requests, blocks: -1 where
// prev_intra_pred_mode_flag is set, else rem_intra_pred_mode), decodeIntraChromaPredMode, decodeSubMbType (parser) and decodeRefIdx,
// decodeMvd (parser, ResidualIndex*).
template <class Decoder>
class MacroblockPrediction {
 public:
  static void mb_pred(Decoder& d, VDParser& p, VDMacroBlock* mb, const int* numRefIdxActiveMinus1, bool mbField) {
    for (auto& s : mb->sub_mb_type) s = -1;
    int mode = mb->MbPartPredMode(0);
    if (mode == Intra_4x4 || mode == Intra_8x8 || mode == Intra_16x16) {
      int blocks = mode == Intra_4x4 ? 16 : (mode == Intra_8x8 ? 4 : 0);
      if (blocks) d.decodeIntraPredModes(p, mb->intraPredRequests, blocks);
      int c = d.decodeIntraChromaPredMode(p);
      if (c > 3) throw VDException("intra_chroma_pred_mode out of range");
      mb->intra_chroma_pred_mode = uint16_t(c);
      return;
    }
    int numParts = mb->NumMbPart();
    if (mode == Direct || numParts < 1) return;
    numParts = numParts < 4 ? numParts : 4;
    int modes[4];
    for (int i = 0; i < numParts; i++) modes[i] = mb->MbPartPredMode(i);
    for (int list = 0; list < 2; list++) {
      if (numRefIdxActiveMinus1[list] == 0 && !mbField) continue;
      for (int i = 0; i < numParts; i++)
        if (usesList(modes[i], list)) readRefIdx(d, p, mb, i, list, numRefIdxActiveMinus1[list]);
    }
    for (int list = 0; list < 2; list++)
      for (int i = 0; i < numParts; i++)
        if (usesList(modes[i], list)) readMvd(d, p, mb, i, 0, list);
  }

  static void sub_mb_pred(Decoder& d, VDParser& p, VDMacroBlock* mb, const int* numRefIdxActiveMinus1, bool mbField,
                          bool bSlice) {
    for (int i = 0; i < 4; i++) {
      int t = d.decodeSubMbType(p);
      if (t < 0 || t > (bSlice ? 12 : 3)) throw VDException("sub_mb_type out of range");
      mb->sub_mb_type[i] = int16_t(t);
    }
    // P_8x8ref0 codes no ref_idx_l0: every partition takes index 0.
    bool ref0 = !bSlice && mb->mb_type == 4;
    // Bit 2 * i + list: sub-macroblock i reads ref_idx and mvd of that list.
    int uses = 0;
    for (int i = 0; i < 4; i++)
      for (int list = 0; list < 2; list++) uses |= int(subUsesList(mb, i, list, bSlice)) << (2 * i + list);
    for (int list = 0; list < 2; list++) {
      if ((numRefIdxActiveMinus1[list] == 0 && !mbField) || (list == 0 && ref0)) continue;
      for (int i = 0; i < 4; i++)
        if ((uses >> (2 * i + list)) & 1) readRefIdx(d, p, mb, i, list, numRefIdxActiveMinus1[list]);
    }
    for (int list = 0; list < 2; list++) {
      for (int i = 0; i < 4; i++) {
        if (!((uses >> (2 * i + list)) & 1)) continue;
        int n = mb->NumSubMbPart(i);
        for (int s = 0; s < n; s++) readMvd(d, p, mb, i, s, list);
      }
    }
  }

 private:
  static bool usesList(int predMode, int list) { return predMode != (list ? Pred_L0 : Pred_L1); }

  // B_Direct_8x8 sub-macroblocks carry neither ref_idx nor mvd.
  static bool subUsesList(const VDMacroBlock* mb, int i, int list, bool bSlice) {
    if (bSlice && mb->sub_mb_type[i] == 0) return false;
    return usesList(mb->SubMbPredMode(i), list);
  }

  static void readRefIdx(Decoder& d, VDParser& p, VDMacroBlock* mb, int part, int list, int numRefMinus1) {
    ResidualIndex r{6 + list, part, numRefMinus1};
    int v = d.decodeRefIdx(p, &r);
    if (v > numRefMinus1) throw VDException("ref_idx out of range");
    mb->partition[VDMacroBlock::kRefIdx + 2 * part + list] = int16_t(v);
  }

  static void readMvd(Decoder& d, VDParser& p, VDMacroBlock* mb, int part, int subPart, int list) {
    int base = list ? VDMacroBlock::kMvdL1 : VDMacroBlock::kMvdL0;
    for (int comp = 0; comp < 2; comp++) {
      ResidualIndex r{8 + list, part, comp + 256 * subPart};
      mb->partition[base + 8 * part + 2 * subPart + comp] = int16_t(d.decodeMvd(p, &r));
    }
  }
};
