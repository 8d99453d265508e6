// Reads a slice header: reordering, weights, reference marking and the slice-group map.
#include "videotools/h264/naluSlice.h"

#include <cstdio>

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/NalUnitType.h"

// Returns the smallest bits with 2^bits >= x: 5 gives 3, 8 gives 3 and 1 gives 0. The 64-bit shift
// keeps the test defined when bits reaches 32 for x above 2^31.
unsigned ceilLog2(unsigned x) {
  if (x == 0) return 32;
  unsigned bits = 0;
  while ((1ull << bits) < x) bits++;
  return bits;
}

naluSlice::naluSlice(naluParameterSets* parameterSets, VDLogger* sink) : VDLogging(sink), store(parameterSets) {}

// The reset matters because reorderingL0, reorderingL1 and mmcoCommands only grow through
// push_back, and their limits count what is already in them. A slice parsed twice without the
// reset would inherit old commands and flags.
void naluSlice::parsePayload(VDParser& p) {
  // Every parse starts from the constructor's defaults, never from a previous slice.
  VDPacketNALU* keep = packet;
  *this = naluSlice(store, logger);
  // packet is carried across the assignment because slice_header takes nal_unit_type and
  // nal_ref_idc from it.
  packet = keep;
  p.setLogger(logger);
  // slice_header either returns true or throws. After a throw, the reset has already left
  // sliceDataOffset at 0, which decodeSliceData reads as nothing to decode.
  sliceDataOffset = slice_header(p) ? p.bitPos : 0;
}

bool naluSlice::slice_header(VDParser& p) {
  if (store == nullptr) throw VDException("Cannot find PPS packet");
  first_mb_in_slice = p.ue();
  // One before the first address, so first_mb_in_slice 0 gives -1.
  prevMbAddr = static_cast<int32_t>(first_mb_in_slice) - 1;
  slice_type = p.ue();
  pic_parameter_set_id = p.ue();
  ppsRef = store->getPPSRef(pic_parameter_set_id);
  spsRef = store->getSPSRef(ppsRef->seq_parameter_set_id);
  pps = ppsRef.get();
  sps = spsRef.get();

  // The width comes from the SPS: log2_max_frame_num_minus4 of 0 gives a 4-bit frame_num.
  frame_num = p.u(sps->log2_max_frame_num_minus4 + 4);
  if (!sps->frame_mbs_only_flag) {
    field_pic_flag = static_cast<uint8_t>(p.u(1));
    if (field_pic_flag) bottom_field_flag = static_cast<uint8_t>(p.u(1));
  }
  // Without a packet the slice is read as a non-IDR unit. It then has no idr_pic_id here and,
  // because nal_ref_idc is 0 below, no reference marking.
  int nalType = packet ? packet->nal_unit_type : NAL_SLICE;
  if (nalType == 5) idr_pic_id = p.ue();
  if (sps->pic_order_cnt_type == 0) {
    pic_order_cnt_lsb = p.u(sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
    // The bottom-field delta exists only for frame pictures, since a field has a single order
    // count.
    if (pps->bottom_field_pic_order_in_frame_present_flag && !field_pic_flag) delta_pic_order_cnt_bottom = p.se();
  }
  if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
    delta_pic_order_cnt[0] = p.se();
    if (pps->bottom_field_pic_order_in_frame_present_flag && !field_pic_flag) delta_pic_order_cnt[1] = p.se();
  }
  if (pps->redundant_pic_cnt_present_flag) redundant_pic_cnt = p.ue();
  if (isB()) direct_spatial_mv_pred_flag = static_cast<uint8_t>(p.u(1));
  if (isP() || isB()) {
    num_ref_idx_active_override_flag = static_cast<uint8_t>(p.u(1));
    if (num_ref_idx_active_override_flag) {
      num_ref_idx_l0_active_minus1 = p.ue();
      if (isB()) num_ref_idx_l1_active_minus1 = p.ue();
    } else {
      // Without an override both counts come from the PPS, l1 included for P slices, so the range
      // check below also covers the PPS values.
      num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_active_minus1;
      num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_active_minus1;
    }
    // The limit caps the reordering command count at 32 per list and bounds the weight-table
    // loops, which are both sized by these counts.
    if (num_ref_idx_l0_active_minus1 > 31 || num_ref_idx_l1_active_minus1 > 31)
      throw VDException("num_ref_idx_active_minus1 out of range");
  }
  // Must come after the counts above, which cap the number of reordering commands.
  ref_pic_list_reordering(p);
  // weighted_bipred_idc 2 (implicit weights) carries no table in the header.
  if ((pps->weighted_pred_flag && isP()) || (pps->weighted_bipred_idc == 1 && isB())) pred_weight_table(p);
  nal_ref_idc = packet ? static_cast<uint32_t>(packet->nal_ref_idc) : 0;
  if (nal_ref_idc != 0) dec_ref_pic_marking(p);
  if (pps->entropy_coding_mode_flag && !isI() && !isSI()) {
    cabac_init_idc = p.ue();
    if (cabac_init_idc > 2) throw VDException("cabac_init_idc out of range");
  }
  slice_qp_delta = p.se();
  // Computed in 64 bits so that a huge slice_qp_delta cannot overflow. For example,
  // pic_init_qp_minus26 -4 and slice_qp_delta 2 give 24.
  int64_t qp = 26 + int64_t(pps->pic_init_qp_minus26) + slice_qp_delta;
  if (qp < 0 || qp > 51) throw VDException("SliceQPY out of range");
  // QPY starts at the slice value and is then moved by each macroblock's mb_qp_delta in
  // macroblock_layer.
  SliceQPY = QPY = static_cast<int32_t>(qp);
  // Read only to move past them; SP and SI slices are refused when slice data is decoded.
  if (isSP()) p.u(1);  // sp_for_switch_flag
  if (isSP() || isSI()) p.se();  // slice_qs_delta
  if (pps->deblocking_filter_control_present_flag) {
    disable_deblocking_filter_idc = p.ue();
    if (disable_deblocking_filter_idc > 2) throw VDException("disable_deblocking_filter_idc out of range");
    // idc 1 turns the filter off for the slice, so no offsets follow and both stay 0.
    if (disable_deblocking_filter_idc != 1) {
      slice_alpha_c0_offset_div2 = p.se();
      slice_beta_offset_div2 = p.se();
      if (slice_alpha_c0_offset_div2 < -6 || slice_alpha_c0_offset_div2 > 6 || slice_beta_offset_div2 < -6 ||
          slice_beta_offset_div2 > 6)
        throw VDException("Deblocking filter offset out of range");
    }
  }

  PicWidthInMbs = sps->pic_width_in_mbs_minus1 + 1;
  PicHeightInMapUnits = sps->pic_height_in_map_units_minus1 + 1;
  PicSizeInMapUnits = PicWidthInMbs * PicHeightInMapUnits;
  // slice_group_change_cycle is present only with several slice groups and map types 3 to 5.
  if (pps->num_slice_groups_minus1 != 0 && pps->slice_group_map_type >= 3 && pps->slice_group_map_type <= 5) {
    SliceGroupChangeRate = pps->slice_group_change_rate_minus1 + 1;
    // Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)) with exact division.
    int bits = 0;
    while ((uint64_t(1) << bits) * SliceGroupChangeRate < uint64_t(PicSizeInMapUnits) + SliceGroupChangeRate) bits++;
    slice_group_change_cycle = p.u(bits);
  }
  MbaffFrameFlag = static_cast<uint8_t>(sps->mb_adaptive_frame_field_flag && !field_pic_flag);
  // When fields are possible, each map unit is a macroblock pair. So 34 map units give 68
  // macroblock rows, or 1088 lines.
  FrameHeightInMbs = (2 - sps->frame_mbs_only_flag) * PicHeightInMapUnits;
  // A field picture holds half the frame's rows.
  PicHeightInMbs = FrameHeightInMbs / (1 + field_pic_flag);
  PicSizeInMbs = PicHeightInMbs * PicWidthInMbs;
  // In MBAFF frames first_mb_in_slice counts macroblock pairs, hence the doubling; the 64-bit
  // product cannot wrap.
  if (uint64_t(first_mb_in_slice) * (1 + MbaffFrameFlag) >= PicSizeInMbs)
    throw VDException("first_mb_in_slice out of range");
  return true;
}

// Reads commands until idc 3. maxCommands is the list's active reference count, and going past it
// throws. A ue value too large for int32 turns negative in the cast and is caught by the range
// test.
void naluSlice::readReordering(VDParser& p, std::vector<ROCommand>& list, uint32_t maxCommands) {
  for (;;) {
    ROCommand cmd;
    cmd.reordering_of_pic_nums_idc = static_cast<int32_t>(p.ue());
    if (cmd.reordering_of_pic_nums_idc == 3) return;
    if (cmd.reordering_of_pic_nums_idc < 0 || cmd.reordering_of_pic_nums_idc > 3)
      throw VDException("reordering_of_pic_nums_idc out of range");
    cmd.value = static_cast<int32_t>(p.ue());
    if (list.size() >= maxCommands) throw VDException("Too many ref_pic_list_reordering commands");
    list.push_back(cmd);
  }
}

void naluSlice::ref_pic_list_reordering(VDParser& p) {
  ref_pic_list_reordering_flag_l0 = ref_pic_list_reordering_flag_l1 = 0;
  if (isI() || isSI()) return;
  ref_pic_list_reordering_flag_l0 = static_cast<uint8_t>(p.u(1));
  if (ref_pic_list_reordering_flag_l0) readReordering(p, reorderingL0, num_ref_idx_l0_active_minus1 + 1);
  if (isB()) {
    ref_pic_list_reordering_flag_l1 = static_cast<uint8_t>(p.u(1));
    if (ref_pic_list_reordering_flag_l1) readReordering(p, reorderingL1, num_ref_idx_l1_active_minus1 + 1);
  }
}

void naluSlice::pred_weight_table(VDParser& p) {
  // Read through and dropped: explicit weights are refused where they would be applied.
  uint32_t chromaArrayType = sps->separate_colour_plane_flag ? 0 : sps->chroma_format_idc;
  p.ue();  // luma_log2_weight_denom
  if (chromaArrayType != 0) p.ue();  // chroma_log2_weight_denom
  // One list for P, two for B. Each entry may carry a luma weight and offset and, for each of the
  // two chroma components, another pair.
  for (int list = 0; list < (isB() ? 2 : 1); list++) {
    uint32_t count = (list == 0 ? num_ref_idx_l0_active_minus1 : num_ref_idx_l1_active_minus1) + 1;
    for (uint32_t i = 0; i < count; i++) {
      if (p.u(1)) {  // luma_weight_lX_flag
        p.se();
        p.se();
      }
      if (chromaArrayType != 0 && p.u(1)) {  // chroma_weight_lX_flag
        for (int j = 0; j < 2; j++) {
          p.se();
          p.se();
        }
      }
    }
  }
}

void naluSlice::dec_ref_pic_marking(VDParser& p) {
  // IDR units carry only the two flags; the adaptive command list exists only for non-IDR units.
  if (packet && packet->nal_unit_type == NAL_IDR_SLICE) {
    no_output_of_prior_pics_flag = static_cast<uint8_t>(p.u(1));
    long_term_reference_flag = static_cast<uint8_t>(p.u(1));
    return;
  }
  adaptive_ref_pic_marking_mode_flag = p.u(1);
  if (!adaptive_ref_pic_marking_mode_flag) return;
  for (;;) {
    uint32_t op = p.ue();
    if (op == 0) return;
    // Zero ends the list and is not stored. Anything above 6 is refused before the command limit
    // is checked.
    if (op > 6) throw VDException("memory_management_control_operation out of range");
    if (mmcoCommands.size() >= kMaxMmcoCommands) throw VDException("Too many memory management commands");
    AMMCommand cmd;
    cmd.operation = static_cast<int32_t>(op);
    // Writes the next slot. The most any operation adds is two (op 3), which fits values[2]; op 5
    // adds none.
    auto add = [&cmd](uint32_t v) { cmd.values[cmd.numValues++] = static_cast<int32_t>(v); };
    if (op == 1 || op == 3) add(p.ue());  // difference_of_pic_nums_minus1
    if (op == 2) add(p.ue());              // long_term_pic_num
    if (op == 3 || op == 6) add(p.ue());  // long_term_frame_idx
    if (op == 4) add(p.ue());              // max_long_term_frame_idx_plus1
    mmcoCommands.push_back(cmd);
  }
}

void naluSlice::mapUnitToSliceGroupMap() {
  if (pps == nullptr || sps == nullptr) throw VDException("Cannot find PPS packet");
  if (pps->num_slice_groups_minus1 != 0) {
    char text[80];
    std::snprintf(text, sizeof text, "mapUnitToSliceGroupMap Not Implemented Yet for slice_group_map_type == %u",
                  pps->slice_group_map_type);
    throw VDException(text);
  }
  // With one slice group, every map unit and every macroblock belongs to group 0.
  mapUnitToSliceGroup.assign(PicSizeInMapUnits, 0);
  MbToSliceGroupMap.assign(PicSizeInMbs, 0);
  for (uint32_t i = 0; i < PicSizeInMbs; i++) {
    uint32_t unit;
    // Map units equal macroblocks in frame-only streams and in field pictures, and two consecutive
    // addresses share a unit in MBAFF frames. Otherwise a unit spans two macroblock rows: with
    // width 4, address 5 lies in row 1 and maps to unit 1.
    if (sps->frame_mbs_only_flag || field_pic_flag)
      unit = i;
    else if (MbaffFrameFlag)
      unit = i / 2;
    else
      unit = (i / (2 * PicWidthInMbs)) * PicWidthInMbs + (i % PicWidthInMbs);
    // An address past the map falls back to group 0.
    MbToSliceGroupMap[i] = unit < PicSizeInMapUnits ? mapUnitToSliceGroup[unit] : 0;
  }
}

// Returns the next address in n's slice group; the scan never passes PicSizeInMbs. An n outside
// the map gives n + 1. After mapUnitToSliceGroupMap every entry is 0, so the result is n + 1 there
// as well.
int naluSlice::NextMbAddress(int n) const {
  int i = n + 1;
  int size = static_cast<int>(PicSizeInMbs);
  if (n < 0 || n >= static_cast<int>(MbToSliceGroupMap.size())) return i;
  while (i < size && i < static_cast<int>(MbToSliceGroupMap.size()) && MbToSliceGroupMap[i] != MbToSliceGroupMap[n])
    i++;
  return i;
}
