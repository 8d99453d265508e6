// Assigns decode and presentation indices to pictures from their slices' picture order counts.
#include "videotools/h264/SliceOrder.h"

#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluSlice.h"

SliceOrder::SliceOrder(int offset, VDLogger* sink) : VDLogging(sink), presentationOffset(offset) {}

void SliceOrder::setSPS(naluSPS* sps) {
  if (sps == nullptr) return;
  pic_order_cnt_type = sps->pic_order_cnt_type;
  // E.g. log2_max_pic_order_cnt_lsb_minus4 = 0 gives 16, so lsb differences below wrap modulo 16.
  MaxPicOrderCntLsb = 1u << (sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
  if (pic_order_cnt_type != 0) {
    const char* rule = "------------------------------------------------------------------------";
    log("%s", rule);
    log("%s", rule);
    log("SliceOrder:: Picture Order Process is not 0, haven't implemented this yet");
    log("%s", rule);
    log("%s", rule);
  }
}

void SliceOrder::addSlice(naluSlice* s) {
  fieldPicture = s->field_pic_flag ? 1 : 0;
  topField = s->bottom_field_flag ? 0 : 1;
  // Field flags are updated for every slice, but the indices move only at a picture's first slice;
  // later slices just count.
  if (s->first_mb_in_slice != 0) {
    sliceCounter++;
    return;
  }
  sliceCounter = 0;
  if (fieldPicture) {
    // The second field of a pair (opposite parity, same frame_num) shares the first field's
    // indices, whichever parity came first.
    bool bottom = s->bottom_field_flag != 0;
    if (unpairedField && bottom != unpairedBottom && s->frame_num == unpairedFrameNum) {
      unpairedField = false;
      return;
    }
    unpairedField = true;
    unpairedBottom = bottom;
    unpairedFrameNum = s->frame_num;
  } else {
    unpairedField = false;
  }

  decodeIndex++;
  if (pic_order_cnt_type != 0) {
    presentationIndex++;
    return;
  }
  int32_t lsb = static_cast<int32_t>(s->pic_order_cnt_lsb);
  if (s->isI() && !negativeSeen && lsb == 0) {
    previousLsb = 0;
    presentationIndex = decodeIndex;
  }
  int32_t max = static_cast<int32_t>(MaxPicOrderCntLsb);
  int32_t half = max / 2;
  // The difference is taken into (-half, half]: with max 16, previous 14 and lsb 2, d = -12
  // becomes 4.
  int32_t d = lsb - previousLsb;
  if (d > half)
    d -= max;
  else if (d <= -half)
    d += max;
  previousLsb = lsb;
  // Halved since one frame steps lsb by 2, so d 4 moves presentationIndex by 2.
  presentationIndex += d / 2;
  // negativeSeen is never cleared here, so from then on re-anchoring stops.
  if (presentationIndex < 0) negativeSeen = 1;
}
