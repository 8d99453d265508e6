#pragma once

#include <cstdint>
#include "videotools/h264/SliceType.h"

class VDPicture;

// Prediction modes returned by the macroblock operations.
enum VDPredMode : int {
  PRED_NA = -1,
  Intra_4x4 = 0,
  Intra_16x16 = 1,
  Intra_8x8 = 2,
  Pred_L0 = 3,
  Pred_L1 = 4,
  Direct = 5,
  BiPred = 6,
};

// Prediction classes of a macroblock record.
enum VDPredClass : int {
  MB_CLASS_IPCM = 0,
  MB_CLASS_INTRA = 1,
  MB_CLASS_INTER = 2,
  MB_CLASS_SI = 3,
  MB_CLASS_SKIPPED = 4,
};

// The working record of one macroblock, shared by every decoder stage:
// parsing fills it, reconstruction and deblocking read it.
class alignas(64) VDMacroBlock {
 public:
  static constexpr int kSkippedMbType = 1000;
  // Layout of partition, by list, mbPartIdx (part), subMbPartIdx (sub) and component. Parsing
  // writes reference indices and motion vector differences; inter prediction then writes
  // prediction flags, reference indices, motion vectors where the differences were, and the
  // identity of each referenced picture.
  static constexpr int kPredFlag = 0;   // + 2 * part + list
  static constexpr int kRefIdx = 8;     // + 2 * part + list
  static constexpr int kMvdL0 = 16;     // + 8 * part + 2 * sub + component
  static constexpr int kMvdL1 = 48;
  static constexpr int kMvL0 = kMvdL0;
  static constexpr int kMvL1 = kMvdL1;
  // Non-zero and distinct for every frame or field that can be referenced at once; kept because
  // the reference lists are gone when deblocking runs. Right after the motion vectors, so the
  // record holds no unused entries.
  static constexpr int kRefPicId = kMvL1 + 32;  // + 2 * part + list
  static constexpr int kInterEntries = kRefPicId + 8;  // entries inter prediction writes

  static constexpr int predFlagAt(int list, int part) { return kPredFlag + 2 * part + list; }
  static constexpr int refIdxAt(int list, int part) { return kRefIdx + 2 * part + list; }
  static constexpr int mvAt(int list, int part, int sub) { return (list ? kMvL1 : kMvL0) + 8 * part + 2 * sub; }
  static constexpr int refPicIdAt(int list, int part) { return kRefPicId + 2 * part + list; }
  // Intra, I_PCM and SI macroblocks.
  static bool intraClass(int c) { return c == MB_CLASS_INTRA || c == MB_CLASS_IPCM || c == MB_CLASS_SI; }

  // What setting up a picture writes for every record comes first, within one cache line
  // of a 64-byte aligned record, so that set-up touches one line per record.
  VDPicture* picture = nullptr;
  int slice_type = 0;
  int mb_type = 0;
  int predClass = 0;
  int type = 0;
  int mbAddr = 0;
  int coded_block_pattern = 0;
  int QPY = 0;
  int mb_qp_delta = 0;
  int mbAddrA = -1, mbAddrB = -1, mbAddrC = -1, mbAddrD = -1;
  // Index of the macroblock's slice in its picture's slice table.
  int sliceNum = 0;
  uint16_t intra_chroma_pred_mode = 0;
  uint8_t sampleSource = 0;  // 2: codedLevels holds I_PCM samples
  uint8_t field = 0;
  uint8_t transform_size_8x8_flag = 0;
  uint8_t skipped = 0;
  int16_t sub_mb_type[4] = {-1, -1, -1, -1};
  // Blocks holding a non-zero level (kCoded*), set by parsing; their levels lie one after the
  // other in parsing order at codedLevels, in the picture's level pool. Blocks without a bit
  // have all levels zero and take no room.
  uint32_t codedBlocks = 0;
  const int16_t* codedLevels = nullptr;
  // Intra_4x4 (16 blocks) or Intra_8x8 (first 4): -1 when the prev flag was 1, else rem mode.
  // In the second cache line with the coded blocks, so an intra macroblock's reconstruction
  // reads two lines of its record.
  int16_t intraPredRequests[16] = {};
  // CAVLC TotalCoeff: luma by luma4x4BlkIdx, then chroma AC by [iCbCr][chroma4x4BlkIdx].
  uint8_t totalCoeff[16 + 8];
  int16_t partition[kInterEntries];

  // Bits of codedBlocks, in parsing order. Luma 4x4 blocks by luma4x4BlkIdx (16 levels each, 15
  // for Intra16x16 AC); a coded 8x8 block sets its four bits and holds 64 levels. Then the
  // Intra16x16 DC block (16), chroma DC by iCbCr (4 each), chroma AC by 4 * iCbCr + blk (15 each).
  // I_PCM: the 384 samples at codedLevels, and no bits.
  static constexpr uint32_t kCodedLuma = 0xFFFF;
  static constexpr uint32_t kCodedLumaDC = 1u << 16;
  static constexpr int kCodedChromaDCShift = 17;
  static constexpr int kCodedChromaACShift = 19;
  static constexpr uint32_t kCodedChromaDC = 3u << kCodedChromaDCShift;
  static constexpr uint32_t kCodedChromaAC = 0xFFu << kCodedChromaACShift;
  // Most levels one macroblock can hold.
  static constexpr int kMaxLevels = 384;

  // The baseline instruction set has no popcnt; the builtin would call into libgcc.
  static constexpr int countBits(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return int((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
  }

  // The levels of a coded block, or null for a block without non-zero levels.
  // Luma 4x4 block (or 8x8 block at blkIdx 4 * luma8x8BlkIdx) of a macroblock that is not Intra16x16.
  const int16_t* lumaLevels(int blkIdx) const {
    if (!((codedBlocks >> blkIdx) & 1)) return nullptr;
    return codedLevels + 16 * countBits(codedBlocks & ((1u << blkIdx) - 1));
  }
  const int16_t* intra16x16DCLevels() const { return (codedBlocks & kCodedLumaDC) ? codedLevels : nullptr; }
  const int16_t* intra16x16ACLevels(int blkIdx) const {
    if (!((codedBlocks >> blkIdx) & 1)) return nullptr;
    return codedLevels + ((codedBlocks & kCodedLumaDC) ? 16 : 0) +
           15 * countBits(codedBlocks & ((1u << blkIdx) - 1));
  }
  // Levels the luma blocks take, where the chroma blocks' start.
  int lumaLevelCount() const {
    const int blocks = countBits(codedBlocks & kCodedLuma);
    if (!isIntra16x16()) return 16 * blocks;
    return 15 * blocks + ((codedBlocks & kCodedLumaDC) ? 16 : 0);
  }
  const int16_t* chromaDCLevels(int iCbCr, int lumaCount) const {
    if (!((codedBlocks >> (kCodedChromaDCShift + iCbCr)) & 1)) return nullptr;
    return codedLevels + lumaCount + (iCbCr && (codedBlocks & (1u << kCodedChromaDCShift)) ? 4 : 0);
  }
  const int16_t* chromaACLevels(int iCbCr, int blkIdx, int lumaCount) const {
    const int bit = kCodedChromaACShift + 4 * iCbCr + blkIdx;
    if (!((codedBlocks >> bit) & 1)) return nullptr;
    return codedLevels + lumaCount + 4 * countBits(codedBlocks & kCodedChromaDC) +
           15 * countBits(codedBlocks & kCodedChromaAC & ((1u << bit) - 1));
  }
  // Every level the macroblock holds.
  int codedLevelCount() const {
    if (sampleSource == 2) return kMaxLevels;
    return lumaLevelCount() + 4 * countBits(codedBlocks & kCodedChromaDC) +
           15 * countBits(codedBlocks & kCodedChromaAC);
  }

  // Partition entries parsing writes (reference indices and motion vector differences) and
  // inter prediction reads back; the rest up to kInterEntries it writes itself.
  static constexpr int kParsedEntries = kMvdL1 + 32;

  // Clears the per-record values of the first cache line (type, QP, flags); the picture calls it when set up.
  void init();
  // Forgets the coded blocks, zeroes the parsed partition data, TotalCoeff counts and intra
  // requests, and resets the transform size, skip flag and sub-macroblock types: parsing
  // calls it for every macroblock it reads or skips.
  void clearParsed();
  void setSkip(bool flag);
  void setMbType(int mbType);
  // Appends the 384 samples to the picture's level pool.
  void setPCMSamples(const unsigned char* samples);

  bool isIntra() const { return predClass == MB_CLASS_INTRA; }
  bool isSkipped() const { return skipped || predClass == MB_CLASS_SKIPPED; }
  bool isPCM() const { return predClass == MB_CLASS_IPCM; }
  bool isInter() const { return predClass == MB_CLASS_INTER; }
  bool isIntra16x16() const { return predClass == MB_CLASS_INTRA && type >= 1 && type <= 24; }
  bool isB() const { return sliceTypeIsB(slice_type); }
  bool isP() const { return sliceTypeIsP(slice_type); }

  int16_t predFlag(int list, int part) const { return partition[predFlagAt(list, part)]; }
  int16_t refIdx(int list, int part) const { return partition[refIdxAt(list, part)]; }
  // Horizontal then vertical component.
  const int16_t* mv(int list, int part, int sub) const { return &partition[mvAt(list, part, sub)]; }
  int16_t refPicId(int list, int part) const { return partition[refPicIdAt(list, part)]; }

  int MbPartPredMode(int mbPartIdx) const;
  int NumMbPart() const;
  int MbPartWidth() const;
  int MbPartHeight() const;
  int NumSubMbPart(int i) const;
  int SubMbPredMode(int i) const;
  int SubMbPartWidth(int i) const;
  int SubMbPartHeight(int i) const;
  // Inline: context selection asks for them for every residual block.
  int CodedBlockPatternLuma() const {
    if (isIntra16x16()) return type >= 13 ? 15 : 0;
    return coded_block_pattern & 15;
  }
  int CodedBlockPatternChroma() const {
    if (isIntra16x16()) return ((type - 1) % 12) / 4;
    return coded_block_pattern >> 4;
  }

  // Neighbour addresses from the picture width (clause 6.4.9), before slice limits.
  void setNeighbours(int picWidthInMbs);
  // Clause 6.4.12 in a frame or field (no MBAFF): returns mbAddrN (-1 if unavailable).
  int getNeighbourLuma(int xN, int yN, int* xW, int* yW) const;
  int getNeighbourChroma(int xN, int yN, int* xW, int* yW) const;
  static void getLuma4x4Pos(int n, int* x, int* y);
  void getMbPartPos(int idx, int* x, int* y) const;
  void getSubMbPartPos(int mbPartIdx, int subIdx, int* x, int* y) const;
  void getPartitionIndices(int x, int y, int* mbPartIdx, int* subMbPartIdx) const;
  // Clause 6.4.11.7: dir 0 A, 1 B, 2 C, 3 D. Returns mbAddrN (-1 unavailable) and the
  // partition indices there (-1, -1 unavailable; 0, 0 for intra or skipped neighbours).
  int getNeighbourPartition(int mbPartIdx, int subMbPartIdx, int currSubMbType, int dir, int* mbPartIdxN,
                            int* subMbPartIdxN) const;
};
