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
  uint8_t sampleSource = 0;  // 2: levels hold I_PCM samples
  uint8_t field = 0;
  uint8_t transform_size_8x8_flag = 0;
  uint8_t skipped = 0;
  int16_t sub_mb_type[4] = {-1, -1, -1, -1};
  // Regions of levels written since they were last zeroed (kLevels*), so clearing a pooled
  // record zeroes only those; init() leaves it, the levels keep their values until cleared.
  uint8_t levelsUsed = 0;
  // CAVLC TotalCoeff: luma by luma4x4BlkIdx, then chroma AC by [iCbCr][chroma4x4BlkIdx].
  uint8_t totalCoeff[16 + 8];
  // Intra_4x4 (16 blocks) or Intra_8x8 (first 4): -1 when the prev flag was 1, else rem mode.
  int16_t intraPredRequests[16] = {};
  // Luma 256 (4x4 blocks of 16 in decoding order, 8x8 blocks of 64, or
  // Intra16x16 DC 16 + AC 16 x 15), Cb DC 4, Cr DC 4, Cb AC 4 x 15, Cr AC 4 x 15.
  // I_PCM: 384 samples.
  int16_t levels[384];
  int16_t partition[kInterEntries];

  // Offsets into levels.
  static constexpr int kChromaDC = 256;        // + 4 * iCbCr
  static constexpr int kChromaAC = 264;        // + 60 * iCbCr + 15 * blk
  static constexpr int kIntra16x16AC = 16;     // + 15 * blk
  // Bits of levelsUsed: luma 8x8 quadrant q (entries 64 q to 64 q + 63), chroma DC, chroma AC.
  static constexpr uint8_t kLevelsLuma = 0x0F;  // all four quadrants
  static constexpr uint8_t kLevelsChromaDC = 0x10;
  static constexpr uint8_t kLevelsChromaAC = 0x20;
  static constexpr uint8_t kLevelsAll = 0x3F;
  // Partition entries parsing writes (reference indices and motion vector differences) and
  // inter prediction reads back; the rest up to kInterEntries it writes itself.
  static constexpr int kParsedEntries = kMvdL1 + 32;

  // Clears the per-record values of the first cache line (type, QP, flags); the picture calls it when set up.
  void init();
  // Zeroes the levels written since the last clear, the parsed partition data,
  // TotalCoeff counts and intra requests, and resets the transform size, skip flag and
  // sub-macroblock types: parsing calls it for every macroblock it reads or skips.
  void clearParsed();
  void setSkip(bool flag);
  void setMbType(int mbType);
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
