// Reads a picture parameter set, its 8x8 transform flag and scaling lists included.
#include "videotools/h264/naluPPS.h"

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/ScalingListDefaults.h"
#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluScalingList.h"
#include "videotools/h264/naluSlice.h"

void naluPPS::parsePayload(VDParser& p) {
  // parse stored the unit in packet before calling here, and the reset below would clear it.
  VDPacketNALU* keep = packet;
  *this = naluPPS();
  packet = keep;

  pic_parameter_set_id = p.ue();
  // Every check throws before the set is stored, so naluParameterSets::addPPS keeps the previous
  // set under this id.
  if (pic_parameter_set_id > kMaxPpsId) throw VDException("PPS id out of range");
  seq_parameter_set_id = p.ue();
  if (seq_parameter_set_id > naluSPS::kMaxSpsId) throw VDException("SPS id out of range");
  entropy_coding_mode_flag = p.u(1);
  bottom_field_pic_order_in_frame_present_flag = p.u(1);
  num_slice_groups_minus1 = p.ue();
  if (num_slice_groups_minus1 > 7) throw VDException("num_slice_groups_minus1 out of range");
  // Slice group map data is only read to move the parser past it. Of that data, only the change
  // direction and rate of types 3 to 5 are kept.
  if (num_slice_groups_minus1 > 0) {
    slice_group_map_type = p.ue();
    if (slice_group_map_type > 6) throw VDException("slice_group_map_type out of range");
    if (slice_group_map_type == 0) {
      for (uint32_t i = 0; i <= num_slice_groups_minus1; i++) p.ue();
    } else if (slice_group_map_type == 2) {
      // Type 2 sends two values for each group but the last.
      for (uint32_t i = 0; i < num_slice_groups_minus1; i++) {
        p.ue();
        p.ue();
      }
    } else if (slice_group_map_type >= 3 && slice_group_map_type <= 5) {
      slice_group_change_direction_flag = static_cast<uint8_t>(p.u(1));
      slice_group_change_rate_minus1 = p.ue();
      if (slice_group_change_rate_minus1 >= naluSPS::kMaxMbs)
        throw VDException("slice_group_change_rate_minus1 out of range");
    } else if (slice_group_map_type == 6) {
      uint32_t pic_size_in_map_units_minus1 = p.ue();
      if (pic_size_in_map_units_minus1 >= naluSPS::kMaxMbs)
        throw VDException("pic_size_in_map_units_minus1 out of range");
      int bits = static_cast<int>(ceilLog2(num_slice_groups_minus1 + 1));
      // Type 6 gives each map unit a group id of a fixed bit count, and these ids are skipped one
      // by one.
      for (uint32_t i = 0; i <= pic_size_in_map_units_minus1; i++) p.u(bits);
    }
  }
  num_ref_idx_l0_active_minus1 = p.ue();
  num_ref_idx_l1_active_minus1 = p.ue();
  // Capping both at 31 keeps each list at 32 active entries at most, which is the size the slice
  // record's implicit weight table is built for.
  if (num_ref_idx_l0_active_minus1 > 31 || num_ref_idx_l1_active_minus1 > 31)
    throw VDException("num_ref_idx_active_minus1 out of range");
  weighted_pred_flag = p.u(1);
  weighted_bipred_idc = p.u(2);
  pic_init_qp_minus26 = p.se();
  pic_init_qs_minus26 = p.se();
  // Both ranges put the initial quantiser, 26 plus the value, between 0 and 51.
  if (pic_init_qp_minus26 < -26 || pic_init_qp_minus26 > 25 || pic_init_qs_minus26 < -26 ||
      pic_init_qs_minus26 > 25)
    throw VDException("pic_init_qp_minus26 out of range");
  chroma_qp_index_offset = p.se();
  if (chroma_qp_index_offset < -12 || chroma_qp_index_offset > 12)
    throw VDException("chroma_qp_index_offset out of range");
  deblocking_filter_control_present_flag = static_cast<uint8_t>(p.u(1));
  constrained_intra_pred_flag = static_cast<uint8_t>(p.u(1));
  redundant_pic_cnt_present_flag = static_cast<uint8_t>(p.u(1));

  // This is set before the early return, so a set without the trailing fields uses the same offset
  // for both chroma components.
  second_chroma_qp_index_offset = chroma_qp_index_offset;
  if (!p.more_rbsp_data()) return;
  transform_8x8_mode_flag = static_cast<uint8_t>(p.u(1));
  pic_scaling_matrix_present_flag = static_cast<uint8_t>(p.u(1));
  if (pic_scaling_matrix_present_flag) {
    // There are six 4x4 lists, plus two 8x8 lists when the 8x8 transform is on.
    int lists = 6 + 2 * transform_8x8_mode_flag;
    for (int i = 0; i < lists; i++) {
      pic_scaling_list_present_flag[i] = static_cast<uint8_t>(p.u(1));
      if (!pic_scaling_list_present_flag[i]) continue;
      bool useDefault = false;
      // The zig-zag tables let readScalingList store the weights in raster order. A list that is
      // not sent stays zero here, and no default is copied in.
      if (i < 6)
        readScalingList(p, ScalingList4x4[i], 16, ZigZag4x4Raster, &useDefault);
      else
        readScalingList(p, ScalingList8x8[i - 6], 64, ZigZag8x8Raster, &useDefault);
      UseDefaultScalingMatrixFlag[i] = useDefault;
    }
  }
  second_chroma_qp_index_offset = p.se();
  if (second_chroma_qp_index_offset < -12 || second_chroma_qp_index_offset > 12)
    throw VDException("chroma_qp_index_offset out of range");
}
