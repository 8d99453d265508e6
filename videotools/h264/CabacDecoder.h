#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "videotools/h264/CabacEngine.h"
#include "videotools/h264/EntropyDecoder.h"
#include "videotools/h264/VDCodedBlockFlags.h"

class VDBinarization;
class VDBinarizationPair;
class VDMacroBlock;

// CABAC entropy decoder of one slice: engine, context variables, the
// binarizations of the generic element loop, the direct element readers of
// mb_pred and sub_mb_pred (MacroblockPrediction), and residual_block, which
// writes straight into the macroblock record.
class CabacDecoder : public EntropyDecoder {
 public:
  static constexpr int kSlots = 50;

  CabacDecoder(naluSlice* slice, VDPicture* picture, VDLogger* sink);
  // For tests and callers without a slice header object.
  CabacDecoder(VDPicture* picture, int sliceQPY, int cabacInitIdc, int sliceType, VDLogger* sink);
  ~CabacDecoder() override;

  int decode(SyntaxElementType type, VDParser& parser, ResidualIndex* r) override;
  void restartEngine() override { restart = true; }

  // Writes only the non-zero levels: the array must hold zeros.
  void residual_block(ResidualIndex* r, short* coeffLevel, int startIdx, int endIdx, int maxNumCoeff,
                      VDParser& parser);

  // Puts the bit reader where the engine stands (I_PCM samples, end of slice).
  void syncParser(VDParser& parser) const;

  void initContextGroup(int group);
  int getCtxIdx(VDBinarization* b, ResidualIndex* r);
  int ctxBlockCatOffset(int ctxBlockCat) const;
  int codedBlockFlagCtxIdxInc(int ctxBlockCat, ResidualIndex* r);
  int significanceCtxIdxInc(int ctxBlockCat, ResidualIndex* r) const;
  // codedBlockFlagCtxIdxInc for residual_block (ctxBlockCat 0 to 4), from masks of
  // the neighbours made once per macroblock; the flag read is handed back to
  // recordCodedBlockFlag. A new macroblock starts with its mb_type (newMacroblock).
  int fastCodedBlockFlagCtxIdxInc(int ctxBlockCat, const ResidualIndex& r) {
    return cbfCtxIdxInc(cbfBit(ctxBlockCat, r));
  }
  void recordCodedBlockFlag(int ctxBlockCat, const ResidualIndex& r, bool flag) {
    cbfRecord(ctxBlockCat, cbfBit(ctxBlockCat, r), flag);
  }
  void newMacroblock() { cbfMbAddr = -1; }

  // For the direct element readers: the engine started at a slice's first element and again
  // after I_PCM samples, as decode does.
  void prepare(VDParser& parser) {
    if (__builtin_expect(restart || !contextsReady, 0)) startEngineIfNeeded(parser);
  }
  // mb_type of the slice's type.
  int decodeMbType();
  int decodeEndOfSliceFlag() { return engine.decodeTerminate(); }

  int decodeRefIdx(VDParser& parser, ResidualIndex* r);
  int decodeMvd(VDParser& parser, ResidualIndex* r);
  int decodeIntraChromaPredMode(VDParser& parser);
  int decodePrevIntraPredModeFlag(VDParser& parser);
  int decodeRemIntraPredMode(VDParser& parser);
  // prev_intra_pred_mode_flag and rem_intra_pred_mode of a macroblock's blocks: -1 where the flag is set.
  void decodeIntraPredModes(VDParser& parser, int16_t* requests, int blocks);
  int decodeSubMbType(VDParser& parser);
  int decodeMbTypeI();
  int decodeMbTypeP();
  int decodeMbTypeB();
  int decodeMbSkipFlag();
  int decodeTransformSize8x8Flag();
  int decodeCodedBlockPattern();
  int decodeMbQpDelta();

  int currentElement = 0;
  int contextGroup = 0;
  bool restart = true;
  int SliceQPY = 26;
  int cabac_init_idc = 0;
  int slice_type = 2;
  bool field = false;
  std::unique_ptr<uint8_t[]> contexts;  // 1024 states, pStateIdx << 1 | valMPS
  bool contextsReady = false;
  VDCodedBlockFlags codedBlockFlags;
  VDBinarizationPair* binarizations[kSlots] = {};
  CabacEngine engine;

 private:
  // For fastCodedBlockFlagCtxIdxInc: what the left and above macroblocks (or their
  // absence) answer and the current macroblock's flags so far, one bit per block:
  // 0 Intra16x16DCLevel, 1 + luma4x4BlkIdx, 17 + iCbCr chroma DC, 19 + 4 iCbCr + chroma4x4BlkIdx.
  int cbfMbAddr = -1;
  uint32_t cbfLeft = 0, cbfAbove = 0, cbfOwn = 0;
  VDCodedBlockFlags::Masks* cbfEntry = nullptr;  // the current macroblock's in codedBlockFlags
  void cbfStartMacroblock();
  static int cbfBit(int cat, const ResidualIndex& r) {
    switch (cat) {
      case 0: return 0;
      case 1: case 2: return 1 + (r.index & 15);
      case 3: return 17 + (r.index & 1);
      default: return 19 + 4 * (r.index & 1) + (r.subIndex & 3);
    }
  }
  int cbfCtxIdxInc(int bit);
  void cbfRecord(int cat, int bit, bool flag);
  // The two above once the current macroblock's masks are made.
  int cbfIncMade(int bit) const;
  void cbfRecordMade(int cat, int bit, bool flag);

  void construct();
  void createBinarizations();
  VDBinarizationPair* getBinarization(int type, ResidualIndex* r);
  VDMacroBlock& current();
  VDMacroBlock* mbAt(int addr);
  int ruleCtxIdxInc(int rule, int offset, int b, VDBinarization* bin, ResidualIndex* r);
  int refIdxCtxIdxInc(ResidualIndex* r);
  int mvdCtxIdxInc(int comp, ResidualIndex* r);
  void startEngineIfNeeded(VDParser& parser);

  // What ref_idx and mvd context selection reads of a macroblock, per 4x4 block in raster
  // order, written as the elements are read: whether ref_idx > 0 and the absolute mvd
  // (capped at 33, which leaves every sum's context unchanged). Macroblocks that read
  // none (intra, skipped, direct) have no entry: their records answer.
  struct MotionContext {
    int mbAddr;
    uint16_t refIdxAbove0[2];
    uint8_t absMvd[2][2][16];  // list, component, block
  };
  // Entries of the current and previous macroblock rows, by address modulo twice the width.
  std::vector<MotionContext> motionContexts;
  int motionSlot = 0;
  // The macroblock motionSlot, motionA, motionB and blockRects belong to; -1 before the first.
  int motionMbAddr = -1;
  // The entries of the left and above macroblocks, null where those read no motion elements.
  const MotionContext* motionA = nullptr;
  const MotionContext* motionB = nullptr;
  // 4x4-block rectangle of each partition of the current macroblock, made once its types are
  // read: [mbPartIdx][subMbPartIdx + 1], x | y << 2 | (width - 1) << 4 | (height - 1) << 6.
  uint8_t blockRects[4][5] = {};
  MotionContext& currentMotion();
  MotionContext& startMotion();
  const MotionContext* neighbourMotion(int mbAddr, int slot) const;
  // For a neighbouring macroblock without an entry: its record, through its partitions.
  int recordRefIdxCond(int mbPartIdx, int list, int dir);
  int recordAbsMvd(int mbPartIdx, int subMbPartIdx, int list, int comp, int dir);
};
