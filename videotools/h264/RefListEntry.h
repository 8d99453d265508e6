#pragma once

#include <cstdint>

class VDPicture;
class VDFrameStore;

// One entry of a slice's reference picture list: a frame (parity 0) or one
// field (1 bottom, 2 top) of a frame store of the picture buffer.
struct RefListEntry {
  VDPicture* picture = nullptr;   // the coded picture whose records serve as co-located picture; may be a frame
                                  // holding the field, or null for a frame made of two coded fields
  bool shortTerm = true;
  VDFrameStore* store = nullptr;  // null: no reference picture at this index
  int32_t parity = 0;
  int32_t poc = 0;                // PicOrderCnt of the frame or field
  int16_t id = 0;                 // non-zero, equal for equal frames or fields
};
