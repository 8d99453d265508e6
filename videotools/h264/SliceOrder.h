#pragma once
#include <cstdint>

#include "videotools/core/VDLogging.h"

class naluSPS;
class naluSlice;

// Decode and presentation indices of the pictures of a stream, fed its slices in decoding order.
// Follows pic_order_cnt_lsb from picture to picture (one frame = 2) and re-anchors at I pictures
// with lsb 0; for other picture-order types presentation order is decoding order.
class SliceOrder : public VDLogging {
 public:
  SliceOrder(int presentationOffset, VDLogger* logger);
  ~SliceOrder() override = default;

  void setSPS(naluSPS* sps);
  void addSlice(naluSlice* slice);
  int getPresentationOffset() const { return presentationIndex + presentationOffset - decodeIndex; }

  int32_t presentationOffset;
  int32_t presentationIndex = 0;
  int32_t decodeIndex = -1;
  int32_t sliceCounter = 0;
  uint8_t fieldPicture = 0;
  uint8_t topField = 1;
  uint32_t pic_order_cnt_type = 0;
  uint32_t MaxPicOrderCntLsb = 16;
  int32_t previousLsb = 0;
  uint8_t negativeSeen = 0;
  // A first field waiting for its second field: its parity and frame_num.
  bool unpairedField = false;
  bool unpairedBottom = false;
  uint32_t unpairedFrameNum = 0;
};
