#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "videotools/core/VDFrame.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDSampleYUV.h"
#include "videotools/h264/VDSliceParams.h"

class EntropyDecoder;

// What direct prediction in a later picture reads of a co-located 4x4 block: the motion of the
// first list its partition used; refIdx -1 (motion zero) for intra blocks or when none was used.
struct ColocatedMotion {
  int16_t mv[2];
  int16_t refIdx;
  int16_t refId;  // the referenced frame or field, as the record's reference picture id
};
class naluSlice;
class VDFrameStore;

// The decoder's picture: planar 8-bit 4:2:0 samples (whole macroblocks, so a
// 1080-line stream has 1088 lines), the macroblock records and the values
// its slices fix. Buffers are kept when a picture is set up again with the
// same geometry, so a pooled picture costs no allocation per use.
class VDPicture : public VDFrame {
 public:
  explicit VDPicture(int number);
  // Wraps a copy of a planar 4:2:0 buffer of width x height x 3 / 2 bytes.
  VDPicture(int width, int height, unsigned char* yuv);
  ~VDPicture() override;
  VDPicture(const VDPicture&) = delete;
  VDPicture& operator=(const VDPicture&) = delete;

  // Attaches a parsed slice before its slice data is read; the first slice sets the picture up.
  void addSlice(naluSlice* slice);
  // Geometry and buffers for a picture of the given size in macroblocks; structure 0 frame,
  // 1 bottom field, 2 top field. Every record is initialised; a reused sample buffer keeps its samples.
  void setup(int widthInMbs, int heightInMbs, int structure);
  // As setup, but no record is touched: parsing readies each one when it reaches it
  // (prepareRecord), so a record's lines are fetched once per picture instead of twice.
  void setupForParsing(int widthInMbs, int heightInMbs, int structure);
  // Record n initialised as setup does, for the current slice: the given slice type, and
  // neighbours before the slice's first macroblock unavailable.
  VDMacroBlock* prepareRecord(int n, int sliceType);
  // Empties the picture for reuse under a new number; buffers are kept.
  void reset(int number);
  // Once decoded: a field picture keeps the motion of its 4x4 blocks (colocated), which direct
  // prediction of later fields reads; a frame keeps none.
  void keepColocatedMotion();
  // Once deblocked, nothing reads the records any more: they and the level pool go back for
  // the next picture (setup takes them again). Samples and colocated motion stay.
  void releaseRecords();
  // The level pool holds the levels of the coded blocks of the whole picture, appended in
  // parsing order; records point into it. Parsing starts a macroblock's levels, then reads
  // each block into a slot at the end and keeps it only when a level is non-zero, so the
  // levels of a picture take room in proportion to what it codes.
  // Where the current macroblock's levels begin (16-byte aligned).
  int16_t* startMacroblockLevels() {
    const size_t aligned = (levelCursor + 7) & ~size_t(7);
    if (aligned != levelCursor) {
      levelClean = levelClean > int(aligned - levelCursor) ? levelClean - int(aligned - levelCursor) : 0;
      levelCursor = aligned;
    }
    // The pool comes back from a picture the decoder read last: its lines are asked for, to be
    // written, up to the most two macroblocks take ahead, each line once.
    const size_t until = std::min(levelCursor + 2 * VDMacroBlock::kMaxLevels, levelPrefetchEnd);
    for (; levelPrefetched < until; levelPrefetched += 32) __builtin_prefetch(levelPool + levelPrefetched, 1);
    return levelPool + levelCursor;
  }
  // n zeroed levels at the end of the pool. A macroblock takes at most
  // VDMacroBlock::kMaxLevels, and every record is parsed once per set-up.
  int16_t* levelSlot(int n) {
    int16_t* slot = levelPool + levelCursor;
    // Whole: a constant size becomes a few stores.
    if (levelClean < n) std::memset(slot, 0, size_t(n) * sizeof(int16_t));
    // Known zero again only once the slot is seen unused: a read that throws half-way leaves levels.
    levelClean = 0;
    return slot;
  }
  // Keeps the slot's n levels when any is non-zero (and says so); else the slot stays for the next block.
  bool keepLevels(int n) {
    const int16_t* slot = levelPool + levelCursor;
    int i = 0;
    uint64_t any = 0;
    for (; i + 4 <= n; i += 4) {
      uint64_t word;
      std::memcpy(&word, slot + i, sizeof(word));
      any |= word;
    }
    for (; i < n; ++i) any |= uint16_t(slot[i]);
    if (!any) {
      levelClean = n;
      return false;
    }
    levelCursor += size_t(n);
    return true;
  }
  // Keeps the slot's n levels whatever they are.
  void advanceLevels(int n) {
    levelCursor += size_t(n);
    levelClean = 0;
  }
  // Levels kept so far.
  size_t levelCount() const { return levelCursor; }
  // Marks the neighbours of macroblocks from first on that lie before first as unavailable.
  void startSlice(int first);
  // Becomes a whole frame (structure 0) holding a copy of a planar 4:2:0 buffer of width x height;
  // the sample buffer is kept when large enough. No macroblock records.
  void setFrame(int width, int height, const unsigned char* yuv);
  // Width and height of the visible area of the frame (after the sequence's cropping).
  int visibleWidth() const;
  int visibleHeight() const;
  // The visible area of a frame picture as planar 4:2:0, luma then Cb then Cr.
  void copyVisible(std::vector<unsigned char>& out) const;

  VDFrameType getType() const override { return VDFrameType{2, VDSampleType{101, 0}}; }
  unsigned int getWidth() const override { return unsigned(width); }
  unsigned int getHeight() const override { return unsigned(height); }
  // The sample at (x, y); the returned object is overwritten by the next call.
  VDSample& getSample(unsigned int x, unsigned int y) override;
  void setSample(unsigned int x, unsigned int y, VDSample& s) override;
  virtual int getWidthInMbs() const { return PicWidthInMbs; }
  virtual int getHeightInMbs() const { return PicHeightInMbs; }

  static void getLuma4x4TopLeftPos(int n, int* x, int* y);

  VDSampleYUV sample;
  int pictureNumber = 0;
  int picNum = 0;
  uint8_t MbaffFrameFlag = 0;
  unsigned char* samples = nullptr;
  int width = 0, height = 0;
  int PicWidthInMbs = 0, PicHeightInMbs = 0, PicSizeInMbs = 0;
  VDMacroBlock* macroblocks = nullptr;
  // Field pictures, once decoded: by macroblock address x 16 + luma4x4BlkIdx.
  std::vector<ColocatedMotion> colocated;
  int currentMacroblock = -1;
  uint8_t constrained_intra_pred_flag = 0;
  int chroma_qp_index_offset = 0;
  int second_chroma_qp_index_offset = 0;
  int structure = 0;
  // Values of the first slice; each macroblock's own slice is slices[mb.sliceNum].
  int disable_deblocking_filter_idc = 0;
  int FilterOffsetA = 0, FilterOffsetB = 0;
  uint8_t qpprime_y_zero_transform_bypass_flag = 0;
  int BitDepthY = 8, BitDepthC = 8;
  // Zig-zag order: 4x4 Intra Y, Cb, Cr, Inter Y, Cb, Cr; 8x8 Intra Y, Inter Y, then 4:4:4 lists.
  uint8_t scalingLists4x4[6][16] = {};
  uint8_t scalingLists8x8[6][64] = {};
  uint8_t transform_8x8_mode_flag = 0;
  uint8_t direct_8x8_inference_flag = 0;
  uint8_t direct_spatial_mv_pred_flag = 0;
  int ChromaArrayType = 1;
  // Frame cropping of the sequence in luma samples of the whole frame (a field's covers both fields).
  int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  int presentationIndex = 0, topPresentationIndex = 0, bottomPresentationIndex = 0;
  // Picture order counts of the standard (clause 8.2.1), set by the picture buffer.
  int TopFieldOrderCnt = 0, BottomFieldOrderCnt = 0, PicOrderCnt = 0;
  // The picture buffer's frame store that holds this picture.
  VDFrameStore* frameStore = nullptr;
  uint8_t complete = 0;
  int currentSliceStart = 0;
  EntropyDecoder* entropyDecoder = nullptr;
  int lumaSize = 0;
  int crOffset = 0;
  std::vector<VDSliceParams> slices;
  // Bit position (in the slice's RBSP after the header byte) where the last slice's data ended.
  int64_t lastSliceEndBit = 0;

 private:
  int16_t* levelPool = nullptr;
  size_t levelPoolBytes = 0;
  size_t levelCursor = 0;
  int levelClean = 0;  // levels from the cursor on known to be zero
  size_t levelPrefetched = 0, levelPrefetchEnd = 0;  // in levels
  int capacityMbs = 0;
  int capacitySamples = 0;

  // Size, structure and buffers; true when the records are new.
  bool setGeometry(int widthInMbs, int heightInMbs, int structure);
};

// Copies a 16- or 64-entry scaling list, entry k going to position SCAN[k].
void memcpyPPS(unsigned char* dst, unsigned char* src, int length);
