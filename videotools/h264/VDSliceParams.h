#pragma once

#include <cstdint>

#include "videotools/h264/RefListEntry.h"

// The values one slice applies to its own macroblocks (a picture may have several slices).
struct VDSliceParams {
  int first_mb_in_slice = 0;
  int slice_type = 0;
  int SliceQPY = 0;
  int disable_deblocking_filter_idc = 0;
  int FilterOffsetA = 0;  // slice_alpha_c0_offset_div2 * 2
  int FilterOffsetB = 0;  // slice_beta_offset_div2 * 2
  int direct_spatial_mv_pred_flag = 0;
  int num_ref_idx_l0_active_minus1 = 0;
  int num_ref_idx_l1_active_minus1 = 0;
  int chroma_qp_index_offset = 0;
  int second_chroma_qp_index_offset = 0;
  // Reference lists of this slice (built by the picture buffer) and, for weighted_bipred_idc 2,
  // the implicit weight w0 of each pair (w1 = 64 - w0), filled on first use.
  int weighted_bipred_idc = 0;
  int refCount[2] = {0, 0};
  RefListEntry refList[2][33];
  bool implicitReady = false;
  int16_t implicitW0[32][32];
};
