#pragma once
#include <cstdint>

#include "videotools/h264/naluBase.h"

// Sequence parameter set (nal_unit_type 7), read as far as the VUI timing information and the
// reorder depth of its bitstream restriction.
class naluSPS : public naluBase {
 public:
  // Limits beyond which a set is refused: they bound loops, bit widths and picture allocations.
  static constexpr uint32_t kMaxSpsId = 31;
  static constexpr uint32_t kMaxMbs = 36864;

  int getType() override { return 7; }
  void parsePayload(VDParser& parser) override;

  unsigned getWidth() const;
  // Coded height: no cropping, so 1080-line streams give 1088.
  unsigned getHeight() const;
  // 0.5 x time_scale / num_units_in_tick; 0 when num_units_in_tick is 0, 0.5 without timing.
  double getFPS() const;
  bool isInterlaced() const { return frame_mbs_only_flag == 0; }
  int getAspectRatioIdc() const;
  void getSAR(unsigned int* width, unsigned int* height) const;
  int getNumRefFrames() const;
  // Rewrites the aspect-ratio section of the unit in `packet`; the fields here keep their values.
  void setAspectRatio(unsigned int sarWidth, unsigned int sarHeight);

 private:
  // The VUI after the timing information: HRD parameters skipped, the bitstream restriction read.
  void readBitstreamRestriction(VDParser& p);

 public:

  uint32_t profile_idc = 0;
  uint32_t constraint_set0_flag = 0;
  uint32_t constraint_set1_flag = 0;
  uint32_t constraint_set2_flag = 0;
  uint32_t reserved_zero_5bits = 0;
  uint32_t level_idc = 0;
  uint32_t seq_parameter_set_id = 0;
  uint32_t log2_max_frame_num_minus4 = 0;
  uint32_t pic_order_cnt_type = 0;
  uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
  uint32_t num_ref_frames = 0;
  uint32_t gaps_in_frame_num_value_allowed_flag = 0;
  uint32_t pic_width_in_mbs_minus1 = 0;
  uint32_t pic_height_in_map_units_minus1 = 0;
  uint32_t frame_mbs_only_flag = 0;
  uint32_t mb_adaptive_frame_field_flag = 0;
  uint32_t direct_8x8_inference_flag = 0;
  uint32_t frame_cropping_flag = 0;
  uint32_t frame_crop_left_offset = 0;
  uint32_t frame_crop_right_offset = 0;
  uint32_t frame_crop_top_offset = 0;
  uint32_t frame_crop_bottom_offset = 0;
  uint32_t vui_parameters_present_flag = 0;
  uint32_t aspect_ratio_info_present_flag = 0;
  uint32_t aspect_ratio_idc = 0;
  uint32_t sar_width = 0;
  uint32_t sar_height = 0;
  uint32_t overscan_info_present_flag = 0;
  uint32_t overscan_appropriate_flag = 0;
  uint32_t video_signal_type_present_flag = 0;
  uint32_t video_format = 0;
  uint32_t video_full_range_flag = 0;
  uint32_t colour_description_present_flag = 0;
  uint32_t colour_primaries = 0;
  uint32_t transfer_characteristics = 0;
  uint32_t matrix_coefficients = 0;
  uint32_t chroma_loc_info_present_flag = 0;
  uint32_t chroma_sample_loc_type_top_field = 0;
  uint32_t chroma_sample_loc_type_bottom_field = 0;
  uint32_t timing_info_present_flag = 0;
  uint32_t num_units_in_tick = 1;
  uint32_t time_scale = 1;
  uint32_t fixed_frame_rate_flag = 0;
  // From the VUI's bitstream restriction; the flag stays 0 when the VUI has none or it cannot be read.
  uint32_t bitstream_restriction_flag = 0;
  uint32_t max_num_reorder_frames = 0;
  uint32_t max_dec_frame_buffering = 0;
  uint32_t delta_pic_order_always_zero_flag = 0;
  int32_t offset_for_non_ref_pic = 0;
  int32_t offset_for_top_to_bottom_field = 0;
  uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
  uint32_t chroma_format_idc = 1;
  uint32_t bit_depth_luma_minus8 = 0;
  uint32_t bit_depth_chroma_minus8 = 0;
  uint32_t qpprime_y_zero_transform_bypass_flag = 0;
  uint32_t separate_colour_plane_flag = 0;
  uint8_t seq_scaling_matrix_present_flag = 0;
  uint8_t seq_scaling_list_present_flag[12] = {};
  // Weights in zig-zag scan order: entry k is the weight of scan position k.
  uint8_t ScalingList4x4[6][16] = {};
  uint8_t ScalingList8x8[6][64] = {};
  // 0-5: the 4x4 lists, 6-11: the 8x8 lists.
  uint8_t UseDefaultScalingMatrixFlag[12] = {};
  // Bit position of aspect_ratio_info_present_flag after the header byte; 0 without VUI.
  uint32_t aspectSectionStart = 0;
  // Bits from aspect_ratio_info_present_flag up to and including sar_height: 1, 9 or 41.
  uint32_t aspectSectionLength = 0;
};
