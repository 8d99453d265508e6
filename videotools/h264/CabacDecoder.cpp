// CABAC decoding of one slice: context set-up, ctxIdxInc rules, the element readers and residual blocks.
#include "videotools/h264/CabacDecoder.h"

#include <algorithm>
#include <cstring>

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/BlockNeighbours.h"
#include "videotools/h264/VDBinFL.h"
#include "videotools/h264/VDBinMBType.h"
#include "videotools/h264/VDBinMBTypePair.h"
#include "videotools/h264/VDBinSubMBType.h"
#include "videotools/h264/VDBinU.h"
#include "videotools/h264/VDBinUEGkPair.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluSlice.h"
#include "videotools/h264/SliceType.h"

using blockneighbours::lumaAbove;
using blockneighbours::lumaLeft;
using blockneighbours::quarterNeighbour;

namespace {

// Table 9-39 in coded form: ctxIdxOffset, then binIdx 0..5 and 6+. >= 0 is
// ctxIdxInc, 276 DecodeTerminate, -1 no such bin, -2..-11 a derivation rule.
const int kCtxIdxIncTable[22][8] = {
    {0, -2, -1, -1, -1, -1, -1, -1},    {3, -2, 276, 3, 4, -3, -3, 7},     {11, -4, -1, -1, -1, -1, -1, -1},
    {14, 0, 1, -3, -1, -1, -1, -1},     {17, 0, 276, 1, 2, -3, 3, 3},      {21, 0, 1, 2, -1, -1, -1, -1},
    {24, -4, -1, -1, -1, -1, -1, -1},   {27, -2, 3, -3, 5, 5, 5, 5},       {32, 0, 276, 1, 2, -3, 3, 3},
    {36, 0, 1, -3, 3, 3, 3, -1},        {40, -5, 3, 4, 5, 6, 6, 6},        {47, -5, 3, 4, 5, 6, 6, 6},
    {54, -6, 4, 5, 5, 5, 5, 5},         {60, -7, 2, 3, 3, 3, 3, 3},        {64, -8, 3, 3, -1, -1, -1, -1},
    {68, 0, -1, -1, -1, -1, -1, -1},    {69, 0, 0, 0, -1, -1, -1, -1},     {70, -10, -1, -1, -1, -1, -1, -1},
    {73, -9, -9, -9, -9, -1, -1, -1},   {77, -9, -9, -1, -1, -1, -1, -1},  {276, 0, -1, -1, -1, -1, -1, -1},
    {399, -11, -1, -1, -1, -1, -1, -1},
};

// Maps a ctxIdxOffset from 0 to 399 to its row of kCtxIdxIncTable, or -1 when the table has no
// such row; for example offset 27 gives row 7 and offset 85 gives -1. The loop stops at the 399
// row, which is the table's last.
struct RowMap {
  int row[400];
  RowMap() {
    std::fill(row, row + 400, -1);
    for (int r = 0; r < 22; r++) {
      row[kCtxIdxIncTable[r][0]] = r;
      if (kCtxIdxIncTable[r][0] == 399) break;
    }
  }
};
const RowMap kRowMap;

// Bins beyond these counts only come from corrupt data.
constexpr int kMaxBins = 60;
// Bounds the Exp-Golomb escape prefixes of mvd and of coefficient levels, which keeps the shifts 1
// << k well inside an int.
constexpr int kMaxEscapeBits = 24;

// ctxIdxInc of coded_block_pattern (clause 9.3.3.1.1.4). Luma bin b8 looks
// at the 8x8 blocks left and above, inside the macroblock through the bins
// already read (bit b8 of lumaBins is bin b8).
int cbpLumaCtxIdxInc(const VDMacroBlock* A, const VDMacroBlock* B, int b8, int lumaBins) {
  // condTermFlagN is 1 when the neighbour's 8x8 block counts as uncoded: an unavailable or I_PCM
  // neighbour gives 0, a skipped one or a clear cbp bit gives 1. Across the edge, block 0's left
  // neighbour is block 1 of A and its above neighbour block 2 of B.
  auto cond = [](const VDMacroBlock* n, int b8N) {
    if (!n || n->isPCM()) return 0;
    if (!n->isSkipped() && ((n->CodedBlockPatternLuma() >> b8N) & 1)) return 0;
    return 1;
  };
  // For a right-column or bottom-row block the neighbour lies inside this macroblock, so its
  // earlier bin stands in. For example b8 = 3 gives !bin2 + 2 * !bin1.
  int a = (b8 & 1) ? !((lumaBins >> (b8 - 1)) & 1) : cond(A, b8 + 1);
  int b = (b8 & 2) ? !((lumaBins >> (b8 - 2)) & 1) : cond(B, b8 + 2);
  return a + 2 * b;
}

// Bin 0 asks whether a neighbour has any chroma coded, bin 1 whether it has AC (pattern 2); bin 1
// also adds 4. For example A with chroma 2 and B skipped, at bin 1, gives 1 + 0 + 4 = 5.
int cbpChromaCtxIdxInc(const VDMacroBlock* A, const VDMacroBlock* B, int binIdx) {
  auto cond = [binIdx](const VDMacroBlock* n) {
    if (!n || n->isSkipped()) return 0;
    if (n->isPCM()) return 1;
    int c = n->CodedBlockPatternChroma();
    return (binIdx == 0 ? c != 0 : c == 2) ? 1 : 0;
  };
  return cond(A) + 2 * cond(B) + (binIdx == 1 ? 4 : 0);
}

}  // namespace

// A decoder without a slice: QP, cabac_init_idc and slice type come straight from the caller.
CabacDecoder::CabacDecoder(VDPicture* p, int sliceQPY, int cabacInitIdc, int sliceType, VDLogger* sink)
    : EntropyDecoder(nullptr, p, sink), contexts(new uint8_t[1024]) {
  SliceQPY = sliceQPY;
  cabac_init_idc = cabacInitIdc;
  slice_type = sliceType;
  construct();
}

// Takes QP, cabac_init_idc and slice type from the parsed slice header.
CabacDecoder::CabacDecoder(naluSlice* s, VDPicture* p, VDLogger* sink)
    : EntropyDecoder(s, p, sink), contexts(new uint8_t[1024]) {
  SliceQPY = s->SliceQPY;
  cabac_init_idc = int(s->cabac_init_idc);
  slice_type = int(s->slice_type);
  construct();
}

// Refuses MBAFF pictures and cabac_init_idc outside 0 to 2, which is the range the init table's
// columns allow. field is set for any non-frame picture structure and later picks the field
// context tables; the coded_block_flag store is sized to the picture width in macroblocks.
void CabacDecoder::construct() {
  if (picture && picture->MbaffFrameFlag) throw VDException("Macroblock Adaptive Field thing not implemented");
  if (cabac_init_idc < 0 || cabac_init_idc > 2) throw VDException("cabac_init_idc out of range");
  field = picture && picture->structure != 0;
  if (picture) codedBlockFlags.init(picture->PicWidthInMbs);
  createBinarizations();
}

// Deletes every slot's binarization pair and clears the pointer.
CabacDecoder::~CabacDecoder() {
  for (auto*& b : binarizations) {
    delete b;
    b = nullptr;
  }
}

// Slots 0 to 39 follow the element number, while slots 40 to 49 are the variants that
// getBinarization picks by slice type, field or component. The residual slots 28 to 39 use the
// same context bases (85, 1012, 105, 402, 277, 436, 166, 417, 338, 451, 227, 426) that
// residual_block and codedBlock add to directly.
void CabacDecoder::createBinarizations() {
  // Wraps a single binarization as a pair whose suffix is null.
  auto single = [](VDBinarization* b) { return new VDBinarizationPair(b, nullptr); };
  binarizations[2] = single(new VDBinFL(1, 0, 276));
  // coded_block_pattern, mb_qp_delta and I-slice mb_type have readers of their own.
  binarizations[10] = single(new VDBinFL(1, 0, 68));
  binarizations[19] = single(new VDBinFL(1, 0, 68));
  binarizations[11] = single(new VDBinFL(7, 0, 69));
  binarizations[20] = single(new VDBinFL(7, 0, 69));
  binarizations[12] = single(new VDBinU(1, 64, 3, false));
  binarizations[17] = single(new VDBinFL(1, -1, -1));
  binarizations[18] = single(new VDBinFL(1, 0, 399));
  binarizations[25] = single(new VDBinU(2, 54, -1, false));
  binarizations[28] = single(new VDBinFL(1, 0, 85));
  binarizations[29] = single(new VDBinFL(1, 0, 1012));
  binarizations[30] = single(new VDBinFL(1, 0, 105));
  binarizations[31] = single(new VDBinFL(1, 0, 402));
  binarizations[32] = single(new VDBinFL(1, 0, 277));
  binarizations[33] = single(new VDBinFL(1, 0, 436));
  binarizations[34] = single(new VDBinFL(1, 0, 166));
  binarizations[35] = single(new VDBinFL(1, 0, 417));
  binarizations[36] = single(new VDBinFL(1, 0, 338));
  binarizations[37] = single(new VDBinFL(1, 0, 451));
  binarizations[38] = new VDBinUEGkPair(0, 0, 14, 1, 227);
  binarizations[39] = new VDBinUEGkPair(0, 0, 14, 1, 426);
  // One mb_type pair per slice kind, for SI, P/SP and B slices as getBinarization picks them.
  binarizations[41] = new VDBinMBTypePair(new VDBinMBType(4, 0, 0), new VDBinMBType(2, 6, 3));
  binarizations[42] = new VDBinMBTypePair(new VDBinMBType(0, 2, 14), new VDBinMBType(2, 5, 17));
  binarizations[43] = new VDBinMBTypePair(new VDBinMBType(1, 3, 27), new VDBinMBType(2, 5, 32));
  binarizations[44] = single(new VDBinSubMBType(0, 2, 21));
  binarizations[45] = single(new VDBinSubMBType(1, 3, 36));
  binarizations[46] = single(new VDBinFL(1, 0, 11));
  binarizations[47] = single(new VDBinFL(1, 0, 24));
  binarizations[48] = new VDBinUEGkPair(3, 1, 9, 4, 40);
  binarizations[49] = new VDBinUEGkPair(3, 1, 9, 4, 47);
}

void CabacDecoder::initContextGroup(int) {
  // Every ctxIdx belongs to one element, so one shared set initialised at
  // the slice's first element behaves as the per-group copies would.
  if (contextsReady) return;
  // The standard's Clip3 on SliceQPY keeps m * qp inside the table's intended range.
  int qp = std::clamp(SliceQPY, 0, 51);
  bool intra = sliceTypeIsI(slice_type) || sliceTypeIsSI(slice_type);
  int col = intra ? 0 : 2 + 2 * cabac_init_idc;
  for (int i = 0; i < 1024; i++) {
    int m = CabacTables::initMN[i][col], n = CabacTables::initMN[i][col + 1];
    int pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
    contexts[i] = pre <= 63 ? uint8_t((63 - pre) << 1) : uint8_t(((pre - 64) << 1) | 1);
  }
  contextsReady = true;
}

// The arithmetic engine starts at the parser's current bit only while restart is set, for example
// at the slice data after the header. Later elements continue from the engine's own position.
void CabacDecoder::startEngineIfNeeded(VDParser& parser) {
  if (restart) {
    engine.init(parser.data, parser.length, parser.bitPos);
    restart = false;
  }
  initContextGroup(0);
}

// Hands the engine's bit position back to the parser so plain bit reads continue after the bins
// already taken. For example bit 83 gives byte 10, bit 3.
void CabacDecoder::syncParser(VDParser& parser) const {
  parser.bitPos = int32_t(engine.bitPos());
  parser.bytePos = parser.bitPos >> 3;
  parser.bitInByte = parser.bitPos & 7;
}

inline VDMacroBlock& CabacDecoder::current() { return picture->macroblocks[picture->currentMacroblock]; }

// A negative address marks an unavailable neighbour and gives null.
inline VDMacroBlock* CabacDecoder::mbAt(int addr) { return addr < 0 ? nullptr : &picture->macroblocks[addr]; }

// The slot is picked from the element and the slice. slice_type 2/7 is I, 4/9 is SI, 1/6 is B, and
// the rest (P and SP) share slot 42. Residual elements add 1 for ctxBlockCat 5 and choose frame or
// field slots, so a field significant_coeff_flag of cat 5 goes to 33. For mvd the component comes
// from subIndex's low byte for cats 8 and 9, else from index. The pair is reset so no bins from
// its last use remain.
VDBinarizationPair* CabacDecoder::getBinarization(int t, ResidualIndex* r) {
  int slot = t;
  switch (t) {
    case SE_MbSkipFlag:
      slot = sliceTypeIsB(slice_type) ? 47 : 46;
      break;
    case SE_MbType:
      switch (slice_type) {
        case 2: case 7: slot = 40; break;
        case 4: case 9: slot = 41; break;
        case 1: case 6: slot = 43; break;
        default: slot = 42; break;
      }
      break;
    case SE_CodedBlockFlag: case SE_CodedBlockFlagInc:
    case SE_SignificantCoeffFlag: case SE_LastSignificantCoeffFlag: case SE_CoeffAbsLevelMinus1: {
      int cat = r ? r->ctxBlockCat : 0;
      if (cat > 5) throw VDException("ctxBlockCat > 5 not implemented");
      int five = cat == 5 ? 1 : 0;
      if (t == SE_CodedBlockFlag || t == SE_CodedBlockFlagInc) slot = 28 + five;
      else if (t == SE_SignificantCoeffFlag) slot = (field ? 32 : 30) + five;
      else if (t == SE_LastSignificantCoeffFlag) slot = (field ? 36 : 34) + five;
      else slot = 38 + five;
      break;
    }
    case SE_SubMbType:
      slot = sliceTypeIsB(slice_type) ? 45 : 44;
      break;
    case SE_Mvd: {
      int comp = r ? ((r->ctxBlockCat == 8 || r->ctxBlockCat == 9) ? (r->subIndex & 255) : r->index) : 0;
      slot = comp ? 49 : 48;
      break;
    }
    default:
      break;
  }
  if (slot < 0 || slot >= kSlots || !binarizations[slot]) throw VDException("Binarization is not implemented");
  binarizations[slot]->reset();
  return binarizations[slot];
}

// Elements with a reader of their own return at once. All others go bin by bin through their
// binarization: a bypass bin, ctxIdx 276 as DecodeTerminate, or a context decision. After each bin
// checkMatch tells whether the bin string is complete, and a pair that needs a suffix then
// continues on it. A coded_block_flag decoded here is also stored for later neighbour lookups.
int CabacDecoder::decode(SyntaxElementType t, VDParser& parser, ResidualIndex* r) {
  currentElement = t;
  // coded_block_pattern of inter macroblocks shares group 5.
  contextGroup = t == SE_CodedBlockPatternInter ? 5 : t;
  startEngineIfNeeded(parser);
  if (t == SE_EndOfSliceFlag) return engine.decodeTerminate();
  if (t == SE_MbSkipFlag) return decodeMbSkipFlag();
  if (t == SE_MbType && !sliceTypeIsSI(slice_type)) return decodeMbType();
  if (t == SE_TransformSize8x8Flag) return decodeTransformSize8x8Flag();
  if (t == SE_CodedBlockPatternIntra || t == SE_CodedBlockPatternInter) return decodeCodedBlockPattern();
  if (t == SE_MbQpDelta) return decodeMbQpDelta();
  VDBinarizationPair* pair = getBinarization(t, r);
  VDBinarization* cur = pair->prefix;
  bool onPrefix = true;
  for (;;) {
    int bin;
    if (cur->bypass) {
      bin = engine.decodeBypass();
    } else {
      int ctxIdx = getCtxIdx(cur, r);
      bin = ctxIdx == 276 ? engine.decodeTerminate() : engine.decodeDecision(contexts[ctxIdx]);
    }
    // A bin string that grows beyond kMaxBins without matching can only come from corrupt data.
    if (cur->set(uint8_t(bin)) > kMaxBins) throw VDException("CABAC bin string too long");
    if (!cur->checkMatch()) continue;
    if (onPrefix && pair->useSuffix()) {
      cur = pair->suffix;
      onPrefix = false;
      continue;
    }
    break;
  }
  int v = pair->getValue();
  if ((t == SE_CodedBlockFlag || t == SE_CodedBlockFlagInc) && r)
    codedBlockFlags.set(v != 0, picture->currentMacroblock, *r);
  return v;
}

// binIdx is the count of bins read so far, capped at the binarization's maxBinIdxCtx and then at
// column 6. Offsets in the table read their entry: for example offset 3 at bin 1 gives 276
// (terminate) and at bin 2 gives ctxIdx 6. Offsets not in the table are residual elements: the
// base adds the ctxBlockCat offset and then the element's own increment.
int CabacDecoder::getCtxIdx(VDBinarization* bin, ResidualIndex* r) {
  int binIdx = bin->getBinCount();
  int b = std::min(binIdx, bin->maxBinIdxCtx);
  int offset = bin->ctxIdxOffset;
  if (offset >= 0 && offset <= 399 && kRowMap.row[offset] >= 0) {
    int e = kCtxIdxIncTable[kRowMap.row[offset]][std::min(b, 6) + 1];
    if (e == -1) throw VDException("Illegal ctxIdx Mapping");
    if (e == 276) return 276;
    if (e >= 0) return offset + e;
    if (e < -11) throw VDException("Subclause not implemented yet 9.3.3.1.x");
    return offset + ruleCtxIdxInc(e, offset, b, bin, r);
  }
  if (!r) throw VDException("Illegal ctxIdx Mapping");
  int cat = r->ctxBlockCat;
  int base = offset + ctxBlockCatOffset(cat);
  switch (currentElement) {
    case SE_CodedBlockFlag:
      return base + codedBlockFlagCtxIdxInc(cat, r);
    case SE_CodedBlockFlagInc:
      return base + r->index;
    case SE_SignificantCoeffFlag:
    case SE_LastSignificantCoeffFlag:
      return base + significanceCtxIdxInc(cat, r);
    default:  // coeff_abs_level_minus1
      // As the standard's formula, with index counting levels equal to 1 and subIndex levels above
      // 1. For example bin 0 with subIndex 0 and index 2 gives base + 3, and later bins with
      // subIndex 2 give base + 7.
      if (b == 0) return base + (r->subIndex != 0 ? 0 : std::min(4, r->index + 1));
      return base + 5 + std::min(4 - (cat == 3 ? 1 : 0), r->subIndex);
  }
}

// The row of CabacTables::ctxBlockCatOffset depends on the element being decoded. Any other
// element here means a caller mix-up and throws.
int CabacDecoder::ctxBlockCatOffset(int cat) const {
  int row;
  switch (currentElement) {
    case SE_CodedBlockFlag: case SE_CodedBlockFlagInc: row = 0; break;
    case SE_SignificantCoeffFlag: row = 1; break;
    case SE_LastSignificantCoeffFlag: row = 2; break;
    case SE_CoeffAbsLevelMinus1: row = 3; break;
    default: throw VDException("Illegal ctxBlockCat Value");
  }
  return CabacTables::ctxBlockCatOffset[row][cat & 15];
}

// Derives the ctxIdxInc of the table's rule codes from the current macroblock's neighbours A
// (left) and B (above), or from the bins already read.
int CabacDecoder::ruleCtxIdxInc(int rule, int offset, int b, VDBinarization* bin, ResidualIndex* r) {
  VDMacroBlock& cur = current();
  VDMacroBlock* A = mbAt(cur.mbAddrA);
  VDMacroBlock* B = mbAt(cur.mbAddrB);
  switch (rule) {
    // Counts the available neighbours that are not of the kind the offset singles out: SI at
    // offset 0, I_NxN at 3, and skipped or B_Direct_16x16 at 27. For example, at offset 3 with A
    // I_NxN and B I_16x16, the count is 0 + 1 = 1.
    case -2: {  // mb_type bin 0
      auto cond = [&](VDMacroBlock* n) {
        if (!n) return 0;
        if (offset == 0 && n->predClass == MB_CLASS_SI) return 0;
        if (offset == 3 && n->predClass == MB_CLASS_INTRA && n->type == 0) return 0;
        if (offset == 27 && (n->isSkipped() || (n->isB() && n->predClass == MB_CLASS_INTER && n->mb_type == 0)))
          return 0;
        return 1;
      };
      return cond(A) + cond(B);
    }
    // For example offset 3 at bin 4 with bin 3 set gives 5, so bin 4 is read on ctxIdx 8.
    case -3: {  // prior bins of the same element
      int b1 = bin->getValue(1), b3 = bin->getValue(3);
      if (offset == 3 && b == 4) return b3 ? 5 : 6;
      if (offset == 3 && b == 5) return b3 ? 6 : 7;
      if (offset == 14 && b == 2) return b1 ? 3 : 2;
      if ((offset == 17 || offset == 32) && b == 4) return b3 ? 2 : 3;
      if (offset == 27 && b == 2) return b1 ? 4 : 5;
      if (offset == 36 && b == 2) return b1 ? 2 : 3;
      throw VDException("Error implementing clause 9.3.3.1.2");
    }
    case -4: {  // mb_skip_flag
      if (picture->MbaffFrameFlag) throw VDException("Mbaff Not implemented");
      return (A && !A->isSkipped() ? 1 : 0) + (B && !B->isSkipped() ? 1 : 0);
    }
    case -5:
      return mvdCtxIdxInc(offset == 47 ? 1 : 0, r);
    case -6:
      return refIdxCtxIdxInc(r);
    // Looks at the previous macroblock in decoding order, and only within this slice. It gives 0
    // when that macroblock is skipped, I_PCM, or carries no residual (not Intra16x16 and both
    // patterns zero); otherwise it gives whether its mb_qp_delta was non-zero.
    case -7: {  // mb_qp_delta
      int prev = picture->currentMacroblock - 1;
      if (prev < 0 || prev < picture->currentSliceStart) return 0;
      VDMacroBlock& p = picture->macroblocks[prev];
      if (p.isSkipped() || p.isPCM()) return 0;
      if (!p.isIntra16x16() && p.CodedBlockPatternLuma() == 0 && p.CodedBlockPatternChroma() == 0) return 0;
      return p.mb_qp_delta != 0 ? 1 : 0;
    }
    case -8: {  // intra_chroma_pred_mode
      auto cond = [](VDMacroBlock* n) {
        if (!n || n->predClass != MB_CLASS_INTRA) return 0;
        return n->intra_chroma_pred_mode != 0 ? 1 : 0;
      };
      return cond(A) + cond(B);
    }
    // b is the bin index, and getCurrentValue holds the bins read so far as bits, which the luma
    // rule needs for neighbours inside the macroblock.
    case -9: {  // coded_block_pattern
      if (offset == 73) return cbpLumaCtxIdxInc(A, B, b, bin->getCurrentValue());
      if (offset == 77) return cbpChromaCtxIdxInc(A, B, b);
      throw VDException("Bad ctxIdxOffset in 9.3.3.1.1.4");
    }
    case -10:
    case -11: {
      return (A && A->transform_size_8x8_flag ? 1 : 0) + (B && B->transform_size_8x8_flag ? 1 : 0);
    }
    default:
      throw VDException("Subclause not implemented yet 9.3.3.1.x");
  }
}

namespace {

// predFlagLX of a neighbouring partition from its parsed types.
int predFlag(const VDMacroBlock& n, int mbPartIdxN, int list) {
  int mode;
  bool eight = n.predClass == MB_CLASS_INTER &&
               ((n.isP() && (n.mb_type == 3 || n.mb_type == 4)) || (n.isB() && n.mb_type == 22));
  if (eight) mode = n.SubMbPredMode(mbPartIdxN);
  else if (mbPartIdxN <= 1) mode = n.MbPartPredMode(mbPartIdxN);
  else return 0;
  if (mode == BiPred) return 1;
  return mode == (list ? Pred_L1 : Pred_L0) ? 1 : 0;
}

// The 4x4 blocks of a rectangle in blockRects' form, one bit per block in raster order.
uint16_t rectMask(int rect) {
  const int x = rect & 3, y = (rect >> 2) & 3, w = ((rect >> 4) & 3) + 1, h = (rect >> 6) + 1;
  const uint32_t row = ((1u << w) - 1) << x;
  const uint32_t rows = row * (0x1111u & ((1u << (4 * h)) - 1));
  return uint16_t(rows << (4 * y));
}

// P_8x8, P_8x8ref0 and B_8x8: the mb_types whose partitions split again into sub-macroblocks.
bool eightByEight(const VDMacroBlock& mb) {
  return mb.predClass == MB_CLASS_INTER && ((mb.isP() && (mb.mb_type == 3 || mb.mb_type == 4)) ||
                                             (mb.isB() && mb.mb_type == 22));
}

}  // namespace

// Motion contexts sit in a ring of two picture rows indexed by address modulo 2 * width, so both
// the left macroblock and the one above still have their entries when the current one starts.
// blockRects[part][0] is the partition's rectangle, read by ref_idx; entries 1 to 4 are its
// sub-partitions, read by mvd. For example a 16x8 type gives part 0 at (0,0,4,2) and part 1 at
// (0,2,4,2), with parts 2 and 3 copying part 0.
CabacDecoder::MotionContext& CabacDecoder::startMotion() {
  const int addr = picture->currentMacroblock;
  const int width = picture->PicWidthInMbs;
  const int width2 = 2 * width;
  // A change of width reassigns every entry, which drops all kept neighbour state.
  if (int(motionContexts.size()) != width2) {
    motionContexts.assign(size_t(width2), MotionContext{-1, {0, 0}, {}});
  }
  motionSlot = addr % width2;
  motionMbAddr = addr;
  MotionContext& m = motionContexts[motionSlot];
  // An entry left by an older macroblock is cleared, so no refIdx bits or mvd values carry over.
  if (m.mbAddr != addr) m = MotionContext{addr, {0, 0}, {}};
  const VDMacroBlock& cur = current();
  // Slot - 1, wrapping to the ring's end, holds address - 1. Slot plus or minus width holds
  // address - width. neighbourMotion returns null when the address stored there differs, and the
  // callers then fall back to the neighbour's record.
  motionA = neighbourMotion(cur.mbAddrA, motionSlot == 0 ? width2 - 1 : motionSlot - 1);
  motionB = neighbourMotion(cur.mbAddrB, motionSlot >= width ? motionSlot - width : motionSlot + width);
  auto rect = [](int x, int y, int w, int h) { return uint8_t(x | y << 2 | (w - 1) << 4 | (h - 1) << 6); };
  if (!eightByEight(cur)) {
    // Macroblock partitions are 16 or 8 samples wide and high; their sub-partition is themselves.
    const int w = std::max(1, cur.MbPartWidth() >> 2), h = std::max(1, cur.MbPartHeight() >> 2);
    const int perRow = 4 / w, parts = perRow * (4 / h);
    for (int part = 0; part < 4; part++) {
      const int p = part < parts ? part : 0;
      const uint8_t r = rect(w * (p % perRow), h * (p / perRow), w, h);
      for (uint8_t& e : blockRects[part]) e = r;
    }
  } else {
    // Each 8x8 quarter starts at (px, py) in blocks. For example part 1 with 4x8 sub-partitions
    // has w 1 and h 2, giving sub 0 at (2,0,1,2) and sub 1 at (3,0,1,2); the unused subs repeat
    // sub 0.
    for (int part = 0; part < 4; part++) {
      const int px = 2 * (part & 1), py = 2 * (part >> 1);
      blockRects[part][0] = rect(px, py, 2, 2);
      const int w = std::max(1, cur.SubMbPartWidth(part) >> 2), h = std::max(1, cur.SubMbPartHeight(part) >> 2);
      const int perRow = 2 / w, subs = perRow * (2 / h);
      for (int sub = 0; sub < 4; sub++) {
        const int q = sub < subs ? sub : 0;
        blockRects[part][sub + 1] = rect(px + w * (q % perRow), py + h * (q / perRow), w, h);
      }
    }
  }
  return m;
}

inline CabacDecoder::MotionContext& CabacDecoder::currentMotion() {
  // Once this macroblock's context is started, later ref_idx and mvd elements reuse it without
  // repeating the neighbour set-up.
  if (__builtin_expect(motionMbAddr == picture->currentMacroblock, 1)) return motionContexts[motionSlot];
  return startMotion();
}

const CabacDecoder::MotionContext* CabacDecoder::neighbourMotion(int mbAddr, int slot) const {
  if (mbAddr < 0) return nullptr;
  const MotionContext& m = motionContexts[slot];
  return m.mbAddr == mbAddr ? &m : nullptr;
}

// The fallback when the neighbour's motion context is gone: it reads the neighbour macroblock's
// record. The result is 1 only for an inter partition that predicts from this list with refIdx of
// 1 or more.
int CabacDecoder::recordRefIdxCond(int mbPartIdx, int list, int dir) {
  VDMacroBlock& cur = current();
  VDMacroBlock* N = mbAt(dir == 0 ? cur.mbAddrA : cur.mbAddrB);
  if (!N || N->predClass != MB_CLASS_INTER) return 0;
  int p, s;
  int n = cur.getNeighbourPartition(mbPartIdx, 0, cur.sub_mb_type[mbPartIdx & 3], dir, &p, &s);
  N = mbAt(n);
  if (!N || N->predClass != MB_CLASS_INTER || p < 0 || !predFlag(*N, p, list)) return 0;
  return N->partition[VDMacroBlock::kRefIdx + 2 * p + list] < 1 ? 0 : 1;
}

// The record's mvd for the neighbouring partition and sub-partition, made absolute and capped at
// 33, the same cap decodeMvd stores, so both sources give equal sums.
int CabacDecoder::recordAbsMvd(int mbPartIdx, int subMbPartIdx, int list, int comp, int dir) {
  VDMacroBlock& cur = current();
  VDMacroBlock* N = mbAt(dir == 0 ? cur.mbAddrA : cur.mbAddrB);
  if (!N || N->predClass != MB_CLASS_INTER) return 0;
  int p, s;
  int n = cur.getNeighbourPartition(mbPartIdx, subMbPartIdx, cur.sub_mb_type[mbPartIdx & 3], dir, &p, &s);
  N = mbAt(n);
  if (!N || N->predClass != MB_CLASS_INTER || p < 0 || !predFlag(*N, p, list)) return 0;
  int v = N->partition[(list ? VDMacroBlock::kMvdL1 : VDMacroBlock::kMvdL0) + 8 * p + 2 * s + comp];
  return std::min(v < 0 ? -v : v, 33);
}

// The partitions left of and above the partition's top-left 4x4 block (clause 6.4.11.7,
// neighbours A and B), looked up by block instead of by partition.
int CabacDecoder::refIdxCtxIdxInc(ResidualIndex* r) {
  const MotionContext& m = currentMotion();
  const int list = r->ctxBlockCat == 6 ? 0 : 1;
  const int rect = blockRects[r->index & 3][0];
  const int x = rect & 3, y = (rect >> 2) & 3;
  int condA, condB;
  if (x > 0) condA = (m.refIdxAbove0[list] >> (4 * y + x - 1)) & 1;
  else condA = motionA ? (motionA->refIdxAbove0[list] >> (4 * y + 3)) & 1 : recordRefIdxCond(r->index, list, 0);
  if (y > 0) condB = (m.refIdxAbove0[list] >> (4 * (y - 1) + x)) & 1;
  else condB = motionB ? (motionB->refIdxAbove0[list] >> (12 + x)) & 1 : recordRefIdxCond(r->index, list, 1);
  return condA + 2 * condB;
}

// Sums the absolute mvd of the left and above blocks for the list and component: below 3 gives 0,
// 3 to 32 gives 1, and more gives 2. For example 2 on the left and 5 above give 7, so increment 1.
// Bits 8 and 9 of subIndex pick the sub-partition.
int CabacDecoder::mvdCtxIdxInc(int comp, ResidualIndex* r) {
  const MotionContext& m = currentMotion();
  const int list = r->ctxBlockCat == 8 ? 0 : 1;
  const int rect = blockRects[r->index & 3][((r->subIndex >> 8) & 3) + 1];
  const int x = rect & 3, y = (rect >> 2) & 3;
  const uint8_t* own = m.absMvd[list][comp];
  int sum;
  if (x > 0) sum = own[4 * y + x - 1];
  else sum = motionA ? motionA->absMvd[list][comp][4 * y + 3] : recordAbsMvd(r->index, r->subIndex >> 8, list, comp, 0);
  if (y > 0) sum += own[4 * (y - 1) + x];
  else sum += motionB ? motionB->absMvd[list][comp][12 + x] : recordAbsMvd(r->index, r->subIndex >> 8, list, comp, 1);
  return sum < 3 ? 0 : (sum <= 32 ? 1 : 2);
}

// Chroma DC of 4:2:0 caps the increment at 2. 8x8 blocks take it from the table, by frame or field
// column, or from column 2 for the last flag. Other blocks use the scan position itself.
int CabacDecoder::significanceCtxIdxInc(int cat, ResidualIndex* r) const {
  int i = r->index;
  switch (cat) {
    case 3:
      return std::min(i, 2);
    case 5: case 9: case 13:
      if (i < 0 || i > 63) throw VDException("Bad Switch Value");
      if (currentElement == SE_LastSignificantCoeffFlag) return CabacTables::sigLast8x8[i][2];
      return CabacTables::sigLast8x8[i][field ? 1 : 0];
    default:
      return i;
  }
}

// The generic path's coded_block_flag increment. For each of left and above, t is the flag of
// transBlockN, or -1 when there is none. An unavailable neighbour counts 1 only when the current
// macroblock is intra, I_PCM always counts 1, and a missing block counts 0. The result is condA +
// 2 * condB.
int CabacDecoder::codedBlockFlagCtxIdxInc(int cat, ResidualIndex* r) {
  VDMacroBlock& cur = current();
  int curAddr = cur.mbAddr;
  int cond[2];
  for (int dir = 0; dir < 2; dir++) {
    int mbN = dir == 0 ? cur.mbAddrA : cur.mbAddrB;
    int t = -1;
    switch (cat) {
      case 0: {
        VDMacroBlock* N = mbAt(mbN);
        // Luma DC exists only in Intra16x16 macroblocks, so other neighbours leave t at -1.
        if (N && N->isIntra16x16()) t = codedBlockFlags.get(mbN, ResidualIndex{0, 0, 0});
        break;
      }
      case 1: case 2: {
        bool outside;
        int blkN;
        if (dir == 0) blkN = lumaLeft(r->index & 15, &outside);
        else blkN = lumaAbove(r->index & 15, &outside);
        if (!outside) mbN = curAddr;
        VDMacroBlock* N = mbAt(mbN);
        if (N && !N->isSkipped() && !N->isPCM() && ((N->CodedBlockPatternLuma() >> (blkN >> 2)) & 1)) {
          // A neighbour coded with the 8x8 transform counts as having the flag set wherever its
          // cbp bit is set.
          if (N->transform_size_8x8_flag) {
            t = 1;
          } else {
            t = codedBlockFlags.get(mbN, ResidualIndex{2, blkN, 0});
            if (t < 0) t = codedBlockFlags.get(mbN, ResidualIndex{1, blkN, 0});
          }
        }
        break;
      }
      case 3: {
        VDMacroBlock* N = mbAt(mbN);
        if (N && !N->isSkipped() && !N->isPCM() && N->CodedBlockPatternChroma() != 0)
          t = codedBlockFlags.get(mbN, ResidualIndex{3, r->index, 0});
        break;
      }
      case 4: {
        bool outside;
        // index picks the chroma component and subIndex's low two bits the block of its 2x2 grid.
        const int blkN = quarterNeighbour(r->subIndex & 3, dir, &outside);
        if (!outside) mbN = curAddr;
        VDMacroBlock* N = mbAt(mbN);
        if (N && !N->isSkipped() && !N->isPCM() && N->CodedBlockPatternChroma() == 2)
          t = codedBlockFlags.get(mbN, ResidualIndex{4, r->index, blkN});
        break;
      }
      default: {  // 5
        bool outside;
        const int b8N = quarterNeighbour(r->index & 3, dir, &outside);
        if (!outside) mbN = curAddr;
        VDMacroBlock* N = mbAt(mbN);
        if (N && !N->isSkipped() && !N->isPCM() && N->transform_size_8x8_flag &&
            ((N->CodedBlockPatternLuma() >> b8N) & 1))
          t = 1;
        break;
      }
    }
    VDMacroBlock* N = mbAt(mbN);
    if (!N) cond[dir] = cur.predClass == MB_CLASS_INTRA ? 1 : 0;
    else if (N->isPCM()) cond[dir] = 1;
    else if (t < 0) cond[dir] = 0;
    else cond[dir] = t;
  }
  return cond[0] + 2 * cond[1];
}

namespace {

// Per block bit: the bits of its left and above neighbours, and whether each lies
// in the neighbouring macroblock (bit set) or the current one.
struct CbfNeighbours {
  uint8_t left[27], above[27];
  uint32_t leftOutside = 0, aboveOutside = 0;
  CbfNeighbours() : left(), above() {
    left[0] = above[0] = 0;
    leftOutside = aboveOutside = 1;
    for (int blk = 0; blk < 16; blk++) {
      bool outside;
      left[1 + blk] = uint8_t(1 + lumaLeft(blk, &outside));
      leftOutside |= uint32_t(outside) << (1 + blk);
      above[1 + blk] = uint8_t(1 + lumaAbove(blk, &outside));
      aboveOutside |= uint32_t(outside) << (1 + blk);
    }
    for (int c = 0; c < 2; c++) {
      // DC blocks' neighbours are the same DC of the adjacent macroblock.
      left[17 + c] = above[17 + c] = uint8_t(17 + c);
      leftOutside |= 1u << (17 + c);
      aboveOutside |= 1u << (17 + c);
      for (int blk = 0; blk < 4; blk++) {
        const int e = 19 + 4 * c + blk;
        // blk ^ 1 is the horizontally adjacent block of the 2x2 grid. For blocks 0 and 2 it lies
        // in the left macroblock, as its mirror column.
        left[e] = uint8_t(19 + 4 * c + (blk ^ 1));
        above[e] = uint8_t(19 + 4 * c + (blk ^ 2));
        leftOutside |= uint32_t(blk == 0 || blk == 2) << e;
        aboveOutside |= uint32_t(blk < 2) << e;
      }
    }
  }
};
const CbfNeighbours kCbfNeighbours;

// What a neighbouring macroblock's blocks count as transBlockN's coded_block_flag: 1 for
// I_PCM, 0 for skipped; an 8x8-transform block with its coded_block_pattern bit counts 1.
// Blocks never read have flag 0, as the clause's unavailable transBlockN.
uint32_t cbfView(const VDMacroBlock* n, uint64_t flags, bool currentIntra) {
  if (!n) return currentIntra ? ~0u : 0u;
  if (n->isPCM()) return ~0u;
  if (n->isSkipped()) return 0;
  uint32_t luma = uint32_t((flags >> 1) | (flags >> 17)) & 0xFFFF;
  // Each 8x8 block with its cbp bit set fills its four 4x4 bits, as the blocks are numbered by
  // quarters.
  if (n->transform_size_8x8_flag) {
    const int cbp = n->CodedBlockPatternLuma();
    for (int b8 = 0; b8 < 4; b8++)
      if ((cbp >> b8) & 1) luma |= 0xFu << (4 * b8);
  }
  return uint32_t(flags & 1) | luma << 1 | uint32_t((flags >> 33) & 0x3FF) << 17;
}

}  // namespace

// Builds both neighbour views once per macroblock. cbfEntry is the current macroblock's stored
// record, so flags decoded now are there when later macroblocks look left or above.
void CabacDecoder::cbfStartMacroblock() {
  VDMacroBlock& cur = current();
  const bool intra = cur.predClass == MB_CLASS_INTRA;
  cbfLeft = cbfView(mbAt(cur.mbAddrA), codedBlockFlags.flags(cur.mbAddrA), intra);
  cbfAbove = cbfView(mbAt(cur.mbAddrB), codedBlockFlags.flags(cur.mbAddrB), intra);
  cbfOwn = 0;
  cbfMbAddr = picture->currentMacroblock;
  cbfEntry = codedBlockFlags.entry(cbfMbAddr);
}

// codedBlockFlags numbers ctxBlockCat 2 to 4 from 16 bits further on.
inline void CabacDecoder::cbfRecordMade(int cat, int bit, bool flag) {
  // For example a cat 2 block at bit 6 is stored at raw bit 22, marked both decoded and, when set,
  // as a flag.
  cbfOwn |= uint32_t(flag) << bit;
  if (cbfEntry) {
    const int raw = bit + (cat >= 2 ? 16 : 0);
    cbfEntry->decoded |= uint64_t(1) << raw;
    cbfEntry->flag |= uint64_t(flag) << raw;
  }
}

// Picks the neighbour bit from the view or from this macroblock's own flags, then gives condA + 2
// * condB. For example entry 2 reads own bit 1 and the above view's bit 12.
inline int CabacDecoder::cbfIncMade(int e) const {
  const uint32_t a = ((kCbfNeighbours.leftOutside >> e) & 1 ? cbfLeft : cbfOwn) >> kCbfNeighbours.left[e];
  const uint32_t b = ((kCbfNeighbours.aboveOutside >> e) & 1 ? cbfAbove : cbfOwn) >> kCbfNeighbours.above[e];
  return int((a & 1) + 2 * (b & 1));
}

// Starts the macroblock's flag state on the first record after the current macroblock changed.
void CabacDecoder::cbfRecord(int cat, int bit, bool flag) {
  if (cbfMbAddr != picture->currentMacroblock) cbfStartMacroblock();
  cbfRecordMade(cat, bit, flag);
}

int CabacDecoder::cbfCtxIdxInc(int e) {
  if (cbfMbAddr != picture->currentMacroblock) cbfStartMacroblock();
  return cbfIncMade(e);
}

int CabacDecoder::decodePrevIntraPredModeFlag(VDParser&) {
  currentElement = contextGroup = SE_PrevIntra4x4PredModeFlag;
  return engine.decodeDecision(contexts[68]);
}

int CabacDecoder::decodeRemIntraPredMode(VDParser&) {
  currentElement = contextGroup = SE_RemIntra4x4PredMode;
  // Three bins on ctxIdx 69, least significant first. For example bins 1, 0, 1 give 5.
  int v = engine.decodeDecision(contexts[69]);
  v |= engine.decodeDecision(contexts[69]) << 1;
  v |= engine.decodeDecision(contexts[69]) << 2;
  return v;
}

// prev_intra_pred_mode_flag and rem_intra_pred_mode: up to 64 bins on two contexts, kept in
// registers with the engine.
void CabacDecoder::decodeIntraPredModes(VDParser&, int16_t* requests, int blocks) {
  CabacEngine::Local e(engine);
  uint8_t flagState = contexts[68], remState = contexts[69];
  for (int i = 0; i < blocks; i++) {
    if (e.decodeDecision(flagState)) {
      requests[i] = -1;
      continue;
    }
    int v = e.decodeDecision(remState);
    v |= e.decodeDecision(remState) << 1;
    v |= e.decodeDecision(remState) << 2;
    requests[i] = int16_t(v);
  }
  contexts[68] = flagState;
  contexts[69] = remState;
  e.store();
}

namespace {

// decodeTerminate on an engine's register copy.
__attribute__((always_inline)) inline int terminateBin(CabacEngine::Local& e) {
  e.codIRange -= 2;
  if (e.value >= uint64_t(e.codIRange) << CabacEngine::kShift) return 1;
  if (e.codIRange < 256) {
    const int n = __builtin_clz(e.codIRange) - 23;
    e.codIRange <<= n;
    e.value <<= n;
    e.consumed(n);
  }
  return 0;
}

// The I-type mb_type bins after bin 0 (table 9-36): I_PCM's terminate, luma coded_block_pattern,
// chroma's two, Intra16x16PredMode's two, each on its context of c.
__attribute__((always_inline)) inline int intraTypeBins(CabacEngine::Local& e, uint8_t& luma, uint8_t& chroma0,
                                                     uint8_t& chroma1, uint8_t& mode0, uint8_t& mode1) {
  if (terminateBin(e)) return 25;  // I_PCM
  int type = 1 + 12 * e.decodeDecision(luma);
  if (e.decodeDecision(chroma0)) type += 4 + 4 * e.decodeDecision(chroma1);
  type += 2 * e.decodeDecision(mode0);
  return type + e.decodeDecision(mode1);
}

// The I-type suffix of mb_type in P and B slices (contexts from c): as in an I slice, with bin 0 on
// a fixed context and the later bins on fewer contexts.
__attribute__((always_inline)) inline int intraSuffix(CabacEngine::Local& e, uint8_t* c) {
  return e.decodeDecision(c[0]) ? intraTypeBins(e, c[1], c[2], c[2], c[3], c[3]) : 0;  // 0: I_NxN
}

}  // namespace

int CabacDecoder::decodeMbType() {
  if (sliceTypeIsB(slice_type)) return decodeMbTypeB();
  if (sliceTypeIsP(slice_type)) return decodeMbTypeP();
  if (sliceTypeIsI(slice_type)) return decodeMbTypeI();
  throw VDException("Binarization is not implemented");
}

// mb_type of an I slice: the bins of table 9-36 read with the context
// indices table 9-39 gives them, without the generic element loop.
int CabacDecoder::decodeMbTypeI() {
  newMacroblock();
  const VDMacroBlock& cur = current();
  auto notNxN = [](const VDMacroBlock* n) { return n && !(n->predClass == MB_CLASS_INTRA && n->type == 0) ? 1 : 0; };
  const int inc = notNxN(mbAt(cur.mbAddrA)) + notNxN(mbAt(cur.mbAddrB));
  CabacEngine::Local e(engine);
  uint8_t* c = contexts.get();
  const int type = e.decodeDecision(c[3 + inc]) ? intraTypeBins(e, c[6], c[7], c[8], c[9], c[10]) : 0;  // 0: I_NxN
  e.store();
  return type;
}

// mb_type of a P slice (table 9-37): three bins of prefix, or 1 and an I-type suffix.
int CabacDecoder::decodeMbTypeP() {
  newMacroblock();
  uint8_t* c = contexts.get();
  CabacEngine::Local e(engine);
  int type;
  if (e.decodeDecision(c[14]))
    type = 5 + intraSuffix(e, c + 17);
  else if (!e.decodeDecision(c[15]))
    type = e.decodeDecision(c[16]) ? 3 : 0;  // P_8x8, P_L0_16x16
  else
    type = e.decodeDecision(c[17]) ? 1 : 2;  // 16x8, 8x16
  e.store();
  return type;
}

// mb_type of a B slice (table 9-37): after 1 1, four bins give the type directly,
// or name the intra escape, B_L1_L0_8x16 or B_8x8, or take a fifth bin.
int CabacDecoder::decodeMbTypeB() {
  newMacroblock();
  uint8_t* c = contexts.get();
  const VDMacroBlock& cur = current();
  auto notDirect = [](const VDMacroBlock* n) {
    return n && !(n->isSkipped() || (n->isB() && n->predClass == MB_CLASS_INTER && n->mb_type == 0)) ? 1 : 0;
  };
  const int inc = notDirect(mbAt(cur.mbAddrA)) + notDirect(mbAt(cur.mbAddrB));
  CabacEngine::Local e(engine);
  int type;
  if (!e.decodeDecision(c[27 + inc])) {
    type = 0;  // B_Direct_16x16
  } else if (!e.decodeDecision(c[30])) {
    type = 1 + e.decodeDecision(c[32]);  // B_L0/L1_16x16
  } else {
    int bits = e.decodeDecision(c[31]) << 3;  // bin 2 after b1 = 1
    bits |= e.decodeDecision(c[32]) << 2;
    bits |= e.decodeDecision(c[32]) << 1;
    bits |= e.decodeDecision(c[32]);
    if (bits < 8) type = bits + 3;
    else if (bits == 13) type = 23 + intraSuffix(e, c + 32);
    else if (bits == 14) type = 11;
    else if (bits == 15) type = 22;
    else type = ((bits << 1) | e.decodeDecision(c[32])) - 4;
  }
  e.store();
  return type;
}

// ctxIdx 11 for P or 24 for B, plus the count of available, non-skipped neighbours.
int CabacDecoder::decodeMbSkipFlag() {
  currentElement = contextGroup = SE_MbSkipFlag;
  // MBAFF streams are refused when the decoder is made, so A and B are the plain neighbours.
  const VDMacroBlock& cur = current();
  const VDMacroBlock* A = mbAt(cur.mbAddrA);
  const VDMacroBlock* B = mbAt(cur.mbAddrB);
  const int inc = (A && !A->isSkipped() ? 1 : 0) + (B && !B->isSkipped() ? 1 : 0);
  return engine.decodeDecision(contexts[(sliceTypeIsB(slice_type) ? 24 : 11) + inc]);
}

// ctxIdx 399 plus the count of neighbours using the 8x8 transform.
int CabacDecoder::decodeTransformSize8x8Flag() {
  currentElement = contextGroup = SE_TransformSize8x8Flag;
  const VDMacroBlock& cur = current();
  const VDMacroBlock* A = mbAt(cur.mbAddrA);
  const VDMacroBlock* B = mbAt(cur.mbAddrB);
  const int inc = (A && A->transform_size_8x8_flag ? 1 : 0) + (B && B->transform_size_8x8_flag ? 1 : 0);
  return engine.decodeDecision(contexts[399 + inc]);
}

// coded_block_pattern: four luma bins, one per 8x8 block, then chroma as
// truncated unary up to 2 (clause 9.3.3.1.1.4 for the contexts).
int CabacDecoder::decodeCodedBlockPattern() {
  const VDMacroBlock& cur = current();
  const VDMacroBlock* A = mbAt(cur.mbAddrA);
  const VDMacroBlock* B = mbAt(cur.mbAddrB);
  // Per neighbour, once: bit b8 is condTermFlagN of its 8x8 block b8 (set where the block
  // counts as uncoded), and its chroma condTermFlagN of bin 0 and bin 1.
  auto lumaCond = [](const VDMacroBlock* n) {
    if (!n || n->isPCM()) return 0;
    // A skipped neighbour counts every 8x8 block as uncoded, an I_PCM one none.
    if (n->isSkipped()) return 15;
    return ~n->CodedBlockPatternLuma() & 15;
  };
  auto chromaCond = [](const VDMacroBlock* n) {
    if (!n || n->isSkipped()) return 0;
    if (n->isPCM()) return 3;
    const int c = n->CodedBlockPatternChroma();
    return (c != 0 ? 1 : 0) | (c == 2 ? 2 : 0);
  };
  const int a = lumaCond(A), b = lumaCond(B);
  const int ca = chromaCond(A), cb = chromaCond(B);
  CabacEngine::Local e(engine);
  uint8_t* c = contexts.get() + 73;
  // Inside the macroblock a neighbouring block's condition is its own bin, cleared.
  const int b0 = e.decodeDecision(c[((a >> 1) & 1) + 2 * ((b >> 2) & 1)]);
  // For block 1 the left neighbour is block 0 of this macroblock; block 2 looks above to block 0
  // and block 3 to blocks 2 and 1.
  const int b1 = e.decodeDecision(c[(b0 ^ 1) + 2 * ((b >> 3) & 1)]);
  const int b2 = e.decodeDecision(c[((a >> 3) & 1) + 2 * (b0 ^ 1)]);
  const int b3 = e.decodeDecision(c[(b2 ^ 1) + 2 * (b1 ^ 1)]);
  int cbp = b0 | b1 << 1 | b2 << 2 | b3 << 3;
  c = contexts.get() + 77;
  if (e.decodeDecision(c[(ca & 1) + 2 * (cb & 1)]))
    cbp += e.decodeDecision(c[4 + ((ca >> 1) & 1) + 2 * ((cb >> 1) & 1)]) ? 32 : 16;
  e.store();
  return cbp;
}

// mb_qp_delta: unary bins mapped to 0, 1, -1, 2, -2, ...
int CabacDecoder::decodeMbQpDelta() {
  // Bin 0's context: whether the previous macroblock of the slice had a non-zero mb_qp_delta.
  int inc = 0;
  // The increment is 1 only for a previous macroblock of this slice that carried residual and a
  // non-zero delta.
  const int prev = picture->currentMacroblock - 1;
  if (prev >= 0 && prev >= picture->currentSliceStart) {
    const VDMacroBlock& p = picture->macroblocks[prev];
    const bool coded = p.isIntra16x16() || p.CodedBlockPatternLuma() != 0 || p.CodedBlockPatternChroma() != 0;
    inc = !p.isSkipped() && !p.isPCM() && coded && p.mb_qp_delta != 0 ? 1 : 0;
  }
  int k = 0;
  CabacEngine::Local e(engine);
  // Bin 0 is read on 60 + inc, bin 1 on 62 and the rest on 63. k counts the ones: k 1 gives 1, 2
  // gives -1, 3 gives 2 and 4 gives -2.
  if (e.decodeDecision(contexts[60 + inc])) {
    k = 1;
    if (e.decodeDecision(contexts[62])) {
      uint8_t state = contexts[63];
      do {
        // The engine state is stored before the throw, so it stays where the bins ended.
        if (++k + 1 > kMaxBins) {
          e.store();
          throw VDException("CABAC bin string too long");
        }
      } while (e.decodeDecision(state));
      contexts[63] = state;
    }
  }
  e.store();
  return (k & 1) ? (k + 1) / 2 : -(k / 2);
}

int CabacDecoder::decodeIntraChromaPredMode(VDParser&) {
  currentElement = contextGroup = SE_IntraChromaPredMode;
  const VDMacroBlock& cur = current();
  auto cond = [](const VDMacroBlock* n) {
    return n && n->predClass == MB_CLASS_INTRA && n->intra_chroma_pred_mode != 0 ? 1 : 0;
  };
  const int inc = cond(mbAt(cur.mbAddrA)) + cond(mbAt(cur.mbAddrB));
  CabacEngine::Local e(engine);
  int mode = 0;
  // Truncated unary up to 3: bin 0 on 64 + inc, and the others on 67. For example bins 1, 1, 0
  // give 2.
  if (e.decodeDecision(contexts[64 + inc])) mode = e.decodeDecision(contexts[67]) ? 2 + e.decodeDecision(contexts[67]) : 1;
  e.store();
  return mode;
}

int CabacDecoder::decodeRefIdx(VDParser&, ResidualIndex* r) {
  currentElement = contextGroup = SE_RefIdx;
  // refIdxCtxIdxInc runs first, which also makes motionSlot this macroblock's before the bits are
  // written below.
  if (!engine.decodeDecision(contexts[54 + refIdxCtxIdxInc(r)])) return 0;
  int v = 1;
  int ctx = 58;
  while (engine.decodeDecision(contexts[ctx])) {
    ctx = 59;
    // Unary bins beyond 32 can only come from corrupt data.
    if (++v > 32) throw VDException("ref_idx out of range");
  }
  // Only a refIdx above 0 reaches here, so a zero leaves the partition's blocks clear in the mask
  // that later neighbours read.
  uint16_t& bits = motionContexts[motionSlot].refIdxAbove0[r->ctxBlockCat == 6 ? 0 : 1];
  bits |= rectMask(blockRects[r->index & 3][0]);
  return v;
}

// A UEG3 binarization with a prefix capped at 9. Bin 0 is read on base + inc and bins 1 to 8 on
// base + 3 to 6. A full prefix adds an Exp-Golomb suffix of order 3 in bypass bins, then a sign.
// For example 9 ones, suffix bins 1, 0 and bits 0101 give 9 + 8 + 5 = 22.
int CabacDecoder::decodeMvd(VDParser&, ResidualIndex* r) {
  currentElement = contextGroup = SE_Mvd;
  int comp = r->subIndex & 255;
  int base = comp ? 47 : 40;
  CabacEngine::Local e(engine);
  if (!e.decodeDecision(contexts[base + mvdCtxIdxInc(comp, r)])) {
    e.store();
    return 0;
  }
  static const int kInc[8] = {3, 4, 5, 6, 6, 6, 6, 6};
  int v = 1;
  while (v < 9 && e.decodeDecision(contexts[base + kInc[v - 1]])) v++;
  if (v >= 9) {
    int k = 3;
    while (e.decodeBypass()) {
      v += 1 << k;
      if (++k > kMaxEscapeBits) {
        e.store();
        throw VDException("CABAC bin string too long");
      }
    }
    while (k-- > 0) v += e.decodeBypass() << k;
  }
  if (e.decodeBypass()) v = -v;
  e.store();
  // As the record keeps it: 16 bits.
  const int stored = int16_t(v);
  const uint8_t capped = uint8_t(std::min(stored < 0 ? -stored : stored, 33));
  const int rect = blockRects[r->index & 3][((r->subIndex >> 8) & 3) + 1];
  const int x = rect & 3, y = (rect >> 2) & 3, w = ((rect >> 4) & 3) + 1, h = (rect >> 6) + 1;
  uint8_t* blocks = motionContexts[motionSlot].absMvd[r->ctxBlockCat == 8 ? 0 : 1][comp] + 4 * y + x;
  for (int j = 0; j < h; j++, blocks += 4) std::memset(blocks, capped, size_t(w));
  return v;
}

// sub_mb_type (table 9-38) with the contexts table 9-39 gives its bins, without the generic element loop.
int CabacDecoder::decodeSubMbType(VDParser&) {
  currentElement = contextGroup = SE_SubMbType;
  CabacEngine::Local e(engine);
  int type;
  if (!sliceTypeIsB(slice_type)) {
    uint8_t* c = contexts.get() + 21;
    if (e.decodeDecision(c[0])) type = 0;              // 1: P_L0_8x8
    else if (!e.decodeDecision(c[1])) type = 1;        // 00: P_L0_8x4
    else type = e.decodeDecision(c[2]) ? 2 : 3;        // 011: 4x8, 010: 4x4
  } else {
    uint8_t* c = contexts.get() + 36;
    if (!e.decodeDecision(c[0])) {
      type = 0;  // B_Direct_8x8
    } else if (!e.decodeDecision(c[1])) {
      type = 1 + e.decodeDecision(c[3]);  // 10x
    } else if (!e.decodeDecision(c[2])) {
      type = 3 + 2 * e.decodeDecision(c[3]);  // 110xx
      type += e.decodeDecision(c[3]);
    } else if (e.decodeDecision(c[3])) {
      type = 11 + e.decodeDecision(c[3]);  // 1111x
    } else {
      type = 7 + 2 * e.decodeDecision(c[3]);  // 1110xx
      type += e.decodeDecision(c[3]);
    }
  }
  e.store();
  return type;
}

namespace {

// Chooses how the scan position maps to context increments for each kind of block.
enum SignificanceMap { kMap4x4, kMapChromaDC, kMap8x8 };

// significant_coeff_flag and last_significant_coeff_flag of one block into the
// positions of its significant coefficients in scan order; returns their count.
// One loop per kind of block, so the context increments cost no test per coefficient.
template <SignificanceMap kMap>
__attribute__((always_inline)) inline int significanceMap(CabacEngine::Local& e, uint8_t* sig, uint8_t* last,
                                                          int startIdx, int endIdx, bool field, uint8_t* position) {
  int count = 0;
  const int column = field ? 1 : 0;
  for (int i = startIdx; i < endIdx; i++) {
    int sigInc, lastInc;
    if constexpr (kMap == kMap8x8) {
      sigInc = CabacTables::sigLast8x8[i][column];
      lastInc = CabacTables::sigLast8x8[i][2];
    } else if constexpr (kMap == kMapChromaDC) {
      sigInc = lastInc = std::min(i, 2);
    } else {
      sigInc = lastInc = i;
    }
    const uint32_t significant = uint32_t(e.decodeDecision(sig[sigInc]));
    // The position is written at every step but kept only when count advances past it.
    position[count] = uint8_t(i);
    count += int(significant);
    // The last flag is decided whether or not it is there and kept only when it
    // is: no branch on the significance bin, which is close to random. Its bits
    // are taken (and the value topped up) only when it is kept.
    const uint8_t before = last[lastInc];
    uint8_t after = before;
    uint32_t range = e.codIRange;
    uint64_t value = e.value;
    int n;
    const int isLast = CabacEngine::decide(range, value, after, n);
    // keep is all ones for a significant coefficient and zero otherwise, so the new range, value
    // and context state are taken only then.
    const uint32_t keep = 0u - significant;
    e.codIRange ^= (e.codIRange ^ range) & keep;
    e.value ^= (e.value ^ value) & (uint64_t(0) - significant);
    last[lastInc] = uint8_t(before ^ ((before ^ after) & keep));
    e.consumed(n & int(keep));
    if (significant & uint32_t(isLast)) return count;
  }
  // Without a last_significant_coeff_flag the final coefficient is significant.
  position[count++] = uint8_t(endIdx);
  return count;
}

// coeff_abs_level_minus1's context increments follow the levels read so far
// (numDecodAbsLevelEq1 and numDecodAbsLevelGt1) through eight nodes: 0-3 while
// every level was 1 (one node per count, the last for three or more), 4-7 once
// a level above 1 was seen (by their count, the last for four or more).
struct LevelNodes {
  // Nodes 0 to 3 give bin 0 the increment 1 + (count of ones), capped at 4; nodes 4 to 7 give 0.
  // For example a 1 followed by a 2 moves from node 0 to 1, then on to 4.
  uint8_t firstInc[8] = {1, 2, 3, 4, 0, 0, 0, 0};
  // Chroma DC's cap of 8 never bites: its four levels leave at most three above 1 before the last.
  uint8_t restInc[8] = {5, 5, 5, 5, 6, 7, 8, 9};
  uint8_t afterOne[8] = {1, 2, 3, 3, 4, 5, 6, 7};
  uint8_t afterMore[8] = {4, 4, 4, 4, 5, 6, 7, 7};
};
constexpr LevelNodes kLevelNodes{};

// The significance map and levels of a coded block. Apart from residual_block so
// that blocks without coefficients, the most common kind in P and B pictures,
// skip the set-up of this one's registers and stack.
__attribute__((noinline)) void codedBlock(CabacEngine& engine, uint8_t* ctx, bool field, int cat, short* coeffLevel,
                                          int startIdx, int endIdx) {
  // Levels are read from the last significant position back to the first, which is the order the
  // standard codes them in.
  const bool five = cat == 5;
  // The bins below go through a register copy of the engine: the context writes could alias its fields.
  CabacEngine::Local e(engine);
  int sigBase = (five ? (field ? 436 : 402) : (field ? 277 : 105)) + CabacTables::ctxBlockCatOffset[1][cat];
  int lastBase = (five ? (field ? 451 : 417) : (field ? 338 : 166)) + CabacTables::ctxBlockCatOffset[2][cat];
  // Positions of the significant coefficients in scan order; levels are read
  // in reverse over just these, with no test per zero coefficient.
  uint8_t position[64];
  int count;
  if (five)
    count = significanceMap<kMap8x8>(e, ctx + sigBase, ctx + lastBase, startIdx, endIdx, field, position);
  else if (cat == 3)
    count = significanceMap<kMapChromaDC>(e, ctx + sigBase, ctx + lastBase, startIdx, endIdx, field, position);
  else
    count = significanceMap<kMap4x4>(e, ctx + sigBase, ctx + lastBase, startIdx, endIdx, field, position);
  uint8_t* levelCtx = ctx + (five ? 426 : 227) + CabacTables::ctxBlockCatOffset[3][cat];
  int node = 0;
  while (count > 0) {
    const int k = position[--count];
    int a = 0;
    if (e.decodeDecision(levelCtx[kLevelNodes.firstInc[node]])) {
      uint8_t& ctxN = levelCtx[kLevelNodes.restInc[node]];
      a = 1 + e.decodeOnes(ctxN, 13);
      // a reaches 14 only when the unary prefix ran to its cap, and an order-0 Exp-Golomb suffix
      // follows in bypass bins. For example suffix bins 1, 1, 0 and then 1, 0 give a = 14 + 1 + 2
      // + 2 = 19, so the level is 20.
      if (a >= 14) {
        int kk = 0;
        while (e.decodeBypass()) {
          a += 1 << kk;
          if (++kk > kMaxEscapeBits) throw VDException("CABAC bin string too long");
        }
        while (kk-- > 0) a += e.decodeBypass() << kk;
      }
      node = kLevelNodes.afterMore[node];
    } else {
      node = kLevelNodes.afterOne[node];
    }
    const int sign = -e.decodeBypass();  // 0 or -1
    // sign 0 keeps a + 1 and -1 negates it, since (x ^ -1) + 1 is -x.
    coeffLevel[k] = short(((a + 1) ^ sign) - sign);
  }
  e.store();
}

}  // namespace

// 8x8 blocks (64 coefficients) read no coded_block_flag here. Other blocks read it on 85 + the cat
// offset + the increment from neighbour flags, record it for later macroblocks, and return when it
// is 0, leaving coeffLevel untouched.
void CabacDecoder::residual_block(ResidualIndex* r, short* coeffLevel, int startIdx, int endIdx, int maxNumCoeff,
                                  VDParser&) {
  int cat = r->ctxBlockCat;
  if (cat > 5 || cat < 0) throw VDException("ctxBlockCat > 5 not implemented");
  // endIdx must stay below maxNumCoeff, because the significance map may write position endIdx as
  // the final significant coefficient.
  if (startIdx < 0 || endIdx >= maxNumCoeff || startIdx > endIdx || maxNumCoeff > 64)
    throw VDException("Illegal residual block range");
  if (maxNumCoeff != 64) {
    currentElement = contextGroup = SE_CodedBlockFlag;
    if (cbfMbAddr != picture->currentMacroblock) cbfStartMacroblock();
    const int bit = cbfBit(cat, *r);
    const int flag = engine.decodeDecision(contexts[85 + CabacTables::ctxBlockCatOffset[0][cat] + cbfIncMade(bit)]);
    cbfRecordMade(cat, bit, flag != 0);
    if (!flag) return;
  }
  currentElement = contextGroup = SE_CoeffAbsLevelMinus1;
  codedBlock(engine, contexts.get(), field, cat, coeffLevel, startIdx, endIdx);
}
