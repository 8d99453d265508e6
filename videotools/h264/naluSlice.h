#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "videotools/core/VDLogging.h"
#include "videotools/h264/SliceType.h"
#include "videotools/h264/naluBase.h"

class naluParameterSets;
class naluSPS;
class naluPPS;
class VDPicture;
class VDMacroBlock;
struct ResidualIndex;

// One memory_management_control_operation.
struct AMMCommand {
  int32_t operation = 0;
  uint8_t numValues = 0;
  // In order: difference_of_pic_nums_minus1, long_term_pic_num, long_term_frame_idx,
  // max_long_term_frame_idx_plus1, whichever the operation carries.
  int32_t values[2] = {0, 0};
};

// One reference-list reordering step.
struct ROCommand {
  int32_t reordering_of_pic_nums_idc = 0;
  // abs_diff_pic_num_minus1 for idc 0 and 1, long_term_pic_num for idc 2.
  int32_t value = 0;
};

// Ceil(Log2(x)); 0 gives 32.
unsigned ceilLog2(unsigned x);

// A coded slice's header (nal_unit_type 1 or 5) with the variables derived from its parameter sets and
// the bit position of its slice data. The packet must outlive the slice data decoding.
class naluSlice : public naluBase, public VDLogging {
 public:
  static constexpr uint32_t kMaxMmcoCommands = 100;

  naluSlice(naluParameterSets* store, VDLogger* logger);
  ~naluSlice() override = default;

  int getType() override { return 1; }
  void parsePayload(VDParser& parser) override;
  bool slice_header(VDParser& parser);
  void ref_pic_list_reordering(VDParser& parser);
  void pred_weight_table(VDParser& parser);
  void dec_ref_pic_marking(VDParser& parser);
  // Builds the slice-group maps (only the single slice group is supported).
  void mapUnitToSliceGroupMap();
  int NextMbAddress(int n) const;

  // Slice data and macroblock syntax; defined with the slice-data parsing (naluSliceData.cpp).
  void decodeSliceData(VDPicture* picture);
  void slice_data(VDParser& p, VDPicture* picture);
  void macroblock_layer(VDParser& p, VDMacroBlock* mb);
  void mb_pred(VDParser& p, VDMacroBlock* mb);
  void sub_mb_pred(VDParser& p, VDMacroBlock* mb);
  void residual(VDParser& p, VDMacroBlock* mb, int startIdx, int endIdx);
  void residual_luma(VDParser& p, VDMacroBlock* mb, int startIdx, int endIdx);
  void residual_block(VDParser& p, short* levels, int startIdx, int endIdx, int maxNumCoeff, ResidualIndex* r);

  bool isP() const { return sliceTypeIsP(slice_type); }
  bool isB() const { return sliceTypeIsB(slice_type); }
  bool isI() const { return sliceTypeIsI(slice_type); }
  bool isSP() const { return sliceTypeIsSP(slice_type); }
  bool isSI() const { return sliceTypeIsSI(slice_type); }

  naluParameterSets* store = nullptr;
  // Active sets, looked up through the PPS; spsRef/ppsRef keep them alive as long as the slice.
  naluSPS* sps = nullptr;
  naluPPS* pps = nullptr;
  std::shared_ptr<naluSPS> spsRef;
  std::shared_ptr<naluPPS> ppsRef;
  // First bit of slice_data(), counted from the first bit after the NAL header byte (RBSP form).
  int32_t sliceDataOffset = 0;
  int32_t prevMbAddr = -1;
  uint32_t first_mb_in_slice = 0;
  // As read, 0 to 9; test both forms (2 or 7 for I).
  uint32_t slice_type = 0;
  uint32_t pic_parameter_set_id = 0;
  uint32_t frame_num = 0;
  int32_t slice_qp_delta = 0;
  uint32_t cabac_init_idc = 0;
  uint8_t bottom_field_flag = 0;
  int32_t delta_pic_order_cnt[2] = {0, 0};
  // Working value of macroblock parsing: coded_block_pattern of the macroblock being parsed.
  int32_t coded_block_pattern = 0;
  uint8_t num_ref_idx_active_override_flag = 0;
  uint32_t num_ref_idx_l0_active_minus1 = 0;
  uint32_t num_ref_idx_l1_active_minus1 = 0;
  // Working value of slice data parsing.
  uint32_t mb_field_decoding_flag = 0;
  uint8_t field_pic_flag = 0;
  uint32_t pic_order_cnt_lsb = 0;
  int32_t delta_pic_order_cnt_bottom = 0;
  std::vector<int32_t> mapUnitToSliceGroup;  // PicSizeInMapUnits entries
  std::vector<int32_t> MbToSliceGroupMap;    // PicSizeInMbs entries
  uint32_t redundant_pic_cnt = 0;
  uint32_t disable_deblocking_filter_idc = 0;
  int32_t slice_alpha_c0_offset_div2 = 0;
  int32_t slice_beta_offset_div2 = 0;
  uint32_t idr_pic_id = 0;
  uint8_t no_output_of_prior_pics_flag = 0;
  uint8_t long_term_reference_flag = 0;
  uint8_t direct_spatial_mv_pred_flag = 0;
  uint32_t SliceGroupChangeRate = 0;
  uint32_t PicWidthInMbs = 0;
  uint32_t PicHeightInMbs = 0;
  uint32_t PicSizeInMbs = 0;
  uint32_t FrameHeightInMbs = 0;
  uint32_t PicHeightInMapUnits = 0;
  uint32_t PicSizeInMapUnits = 0;
  uint32_t slice_group_change_cycle = 0;
  int32_t SliceQPY = 0;
  // Running luma quantiser of slice data parsing.
  int32_t QPY = 0;
  uint8_t MbaffFrameFlag = 0;
  uint32_t nal_ref_idc = 0;
  uint32_t adaptive_ref_pic_marking_mode_flag = 0;
  uint8_t ref_pic_list_reordering_flag_l0 = 0;
  uint8_t ref_pic_list_reordering_flag_l1 = 0;
  // In stream order, without the terminating 0 / 3.
  std::vector<AMMCommand> mmcoCommands;
  std::vector<ROCommand> reorderingL0;
  std::vector<ROCommand> reorderingL1;

 private:
  void readReordering(VDParser& parser, std::vector<ROCommand>& list, uint32_t maxCommands);
};
