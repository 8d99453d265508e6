#pragma once

#include <cstdint>
#include <memory>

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

  int decodeRefIdx(VDParser& parser, ResidualIndex* r);
  int decodeMvd(VDParser& parser, ResidualIndex* r);
  int decodeIntraChromaPredMode(VDParser& parser);
  int decodePrevIntraPredModeFlag(VDParser& parser);
  int decodeRemIntraPredMode(VDParser& parser);
  int decodeSubMbType(VDParser& parser);
  int decodeMbTypeI();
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
  void construct();
  void createBinarizations();
  VDBinarizationPair* getBinarization(int type, ResidualIndex* r);
  VDMacroBlock& current();
  VDMacroBlock* mbAt(int addr);
  int ruleCtxIdxInc(int rule, int offset, int b, VDBinarization* bin, ResidualIndex* r);
  int refIdxCtxIdxInc(ResidualIndex* r);
  int mvdCtxIdxInc(int comp, ResidualIndex* r);
  void startEngineIfNeeded(VDParser& parser);
};
