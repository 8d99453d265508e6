/*
 * Holds one picture parameter set as parsePayload reads it. Every field is reset to these defaults
 * first, ranges are checked as they are read, and any value out of range throws. Slice-group maps
 * are read past, apart from the change direction and rate.
 */
#pragma once
#include <cstdint>

#include "videotools/h264/naluBase.h"

// Picture parameter set (nal_unit_type 8).
class naluPPS : public naluBase {
 public:
  // Ids run from 0 to this value inclusive; larger ones throw.
  static constexpr uint32_t kMaxPpsId = 255;

  int getType() override { return 8; }
  void parsePayload(VDParser& parser) override;

  uint32_t pic_parameter_set_id = 0;
  uint32_t seq_parameter_set_id = 0;
  uint32_t entropy_coding_mode_flag = 0;
  uint32_t num_slice_groups_minus1 = 0;
  uint32_t bottom_field_pic_order_in_frame_present_flag = 0;
  uint32_t slice_group_map_type = 0;
  uint32_t num_ref_idx_l0_active_minus1 = 0;
  uint32_t num_ref_idx_l1_active_minus1 = 0;
  uint32_t weighted_pred_flag = 0;
  uint32_t weighted_bipred_idc = 0;
  int32_t pic_init_qp_minus26 = 0;
  int32_t pic_init_qs_minus26 = 0;
  int32_t chroma_qp_index_offset = 0;
  uint8_t deblocking_filter_control_present_flag = 0;
  uint8_t constrained_intra_pred_flag = 0;
  uint8_t redundant_pic_cnt_present_flag = 0;
  uint8_t slice_group_change_direction_flag = 0;
  uint32_t slice_group_change_rate_minus1 = 0;
  uint8_t transform_8x8_mode_flag = 0;
  uint8_t pic_scaling_matrix_present_flag = 0;
  // There are twelve slots, though parsePayload fills at most the first eight.
  uint8_t pic_scaling_list_present_flag[12] = {};
  // Weights in raster order; lists not sent stay 0 (the picture set-up applies the fall-back).
  uint8_t ScalingList4x4[6][16] = {};
  uint8_t ScalingList8x8[6][64] = {};
  uint8_t UseDefaultScalingMatrixFlag[12] = {};
  int32_t second_chroma_qp_index_offset = 0;
};
