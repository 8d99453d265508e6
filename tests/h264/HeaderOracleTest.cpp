// Every SPS, PPS and slice-header field of the Annex B clips compared with the header trace that
// ffmpeg's trace_headers wrote for the same clip.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "support/h264/H264TestUtil.h"
#include "support/TestMedia.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSlice.h"

namespace {

using Fields = std::vector<std::pair<std::string, long long>>;

// Builds the expected SPS list using the trace's field names and in the trace's order, with each
// field present only under the conditions written below. The test compares order and count as well
// as values, so a field added under the wrong condition or moved fails the comparison.
Fields spsFields(const naluSPS& s) {
  Fields f;
  auto add = [&f](const char* n, long long v) { f.push_back({n, v}); };
  add("profile_idc", s.profile_idc);
  add("constraint_set0_flag", s.constraint_set0_flag);
  add("constraint_set1_flag", s.constraint_set1_flag);
  add("constraint_set2_flag", s.constraint_set2_flag);
  // Constraint flags 3 to 5 and the two reserved bits come from the top to bottom bits of
  // reserved_zero_5bits. For example, 0b10010 gives set3=1, set4=0, set5=0 and
  // reserved_zero_2bits=2.
  add("constraint_set3_flag", (s.reserved_zero_5bits >> 4) & 1);
  add("constraint_set4_flag", (s.reserved_zero_5bits >> 3) & 1);
  add("constraint_set5_flag", (s.reserved_zero_5bits >> 2) & 1);
  add("reserved_zero_2bits", s.reserved_zero_5bits & 3);
  add("level_idc", s.level_idc);
  add("seq_parameter_set_id", s.seq_parameter_set_id);
  int p = s.profile_idc;
  // The chroma, bit-depth and scaling-matrix fields are expected only for these five profile_idc
  // values. For any other profile they stay out of the list, and traced() then drops them from the
  // trace side too.
  if (p == 100 || p == 110 || p == 122 || p == 244 || p == 44) {
    add("chroma_format_idc", s.chroma_format_idc);
    if (s.chroma_format_idc == 3) add("separate_colour_plane_flag", s.separate_colour_plane_flag);
    add("bit_depth_luma_minus8", s.bit_depth_luma_minus8);
    add("bit_depth_chroma_minus8", s.bit_depth_chroma_minus8);
    add("qpprime_y_zero_transform_bypass_flag", s.qpprime_y_zero_transform_bypass_flag);
    add("seq_scaling_matrix_present_flag", s.seq_scaling_matrix_present_flag);
    // Eight list flags are expected, or twelve when chroma_format_idc is 3. Only the presence
    // flags are compared, not the lists themselves.
    if (s.seq_scaling_matrix_present_flag)
      for (int i = 0; i < (s.chroma_format_idc == 3 ? 12 : 8); i++)
        f.push_back({"seq_scaling_list_present_flag[" + std::to_string(i) + "]", s.seq_scaling_list_present_flag[i]});
  }
  add("log2_max_frame_num_minus4", s.log2_max_frame_num_minus4);
  add("pic_order_cnt_type", s.pic_order_cnt_type);
  if (s.pic_order_cnt_type == 0) add("log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4);
  if (s.pic_order_cnt_type == 1) {
    add("delta_pic_order_always_zero_flag", s.delta_pic_order_always_zero_flag);
    add("offset_for_non_ref_pic", s.offset_for_non_ref_pic);
    add("offset_for_top_to_bottom_field", s.offset_for_top_to_bottom_field);
    add("num_ref_frames_in_pic_order_cnt_cycle", s.num_ref_frames_in_pic_order_cnt_cycle);
  }
  // The key is the trace's name, max_num_ref_frames, although the member is num_ref_frames.
  // traced() matches on these strings, so they must be the trace's spelling.
  add("max_num_ref_frames", s.num_ref_frames);
  add("gaps_in_frame_num_allowed_flag", s.gaps_in_frame_num_value_allowed_flag);
  add("pic_width_in_mbs_minus1", s.pic_width_in_mbs_minus1);
  add("pic_height_in_map_units_minus1", s.pic_height_in_map_units_minus1);
  add("frame_mbs_only_flag", s.frame_mbs_only_flag);
  if (!s.frame_mbs_only_flag) add("mb_adaptive_frame_field_flag", s.mb_adaptive_frame_field_flag);
  add("direct_8x8_inference_flag", s.direct_8x8_inference_flag);
  add("frame_cropping_flag", s.frame_cropping_flag);
  if (s.frame_cropping_flag) {
    add("frame_crop_left_offset", s.frame_crop_left_offset);
    add("frame_crop_right_offset", s.frame_crop_right_offset);
    add("frame_crop_top_offset", s.frame_crop_top_offset);
    add("frame_crop_bottom_offset", s.frame_crop_bottom_offset);
  }
  add("vui_parameters_present_flag", s.vui_parameters_present_flag);
  // Without VUI the list ends here. Fields the trace prints after timing info are never named, so
  // traced() ignores them.
  if (!s.vui_parameters_present_flag) return f;
  add("aspect_ratio_info_present_flag", s.aspect_ratio_info_present_flag);
  if (s.aspect_ratio_info_present_flag) {
    add("aspect_ratio_idc", s.aspect_ratio_idc);
    if (s.aspect_ratio_idc == 255) {
      add("sar_width", s.sar_width);
      add("sar_height", s.sar_height);
    }
  }
  add("overscan_info_present_flag", s.overscan_info_present_flag);
  if (s.overscan_info_present_flag) add("overscan_appropriate_flag", s.overscan_appropriate_flag);
  add("video_signal_type_present_flag", s.video_signal_type_present_flag);
  if (s.video_signal_type_present_flag) {
    add("video_format", s.video_format);
    add("video_full_range_flag", s.video_full_range_flag);
    add("colour_description_present_flag", s.colour_description_present_flag);
    if (s.colour_description_present_flag) {
      add("colour_primaries", s.colour_primaries);
      add("transfer_characteristics", s.transfer_characteristics);
      add("matrix_coefficients", s.matrix_coefficients);
    }
  }
  add("chroma_loc_info_present_flag", s.chroma_loc_info_present_flag);
  if (s.chroma_loc_info_present_flag) {
    add("chroma_sample_loc_type_top_field", s.chroma_sample_loc_type_top_field);
    add("chroma_sample_loc_type_bottom_field", s.chroma_sample_loc_type_bottom_field);
  }
  add("timing_info_present_flag", s.timing_info_present_flag);
  if (s.timing_info_present_flag) {
    add("num_units_in_tick", s.num_units_in_tick);
    add("time_scale", s.time_scale);
    add("fixed_frame_rate_flag", s.fixed_frame_rate_flag);
  }
  return f;
}

// The PPS fields up to redundant_pic_cnt_present_flag, which are always present. The optional tail
// comes from ppsTail, and only when the trace shows it.
Fields ppsFields(const naluPPS& s) {
  Fields f;
  auto add = [&f](const std::string& n, long long v) { f.push_back({n, v}); };
  add("pic_parameter_set_id", s.pic_parameter_set_id);
  add("seq_parameter_set_id", s.seq_parameter_set_id);
  add("entropy_coding_mode_flag", s.entropy_coding_mode_flag);
  add("bottom_field_pic_order_in_frame_present_flag", s.bottom_field_pic_order_in_frame_present_flag);
  add("num_slice_groups_minus1", s.num_slice_groups_minus1);
  // The trace's "default" names are mapped onto the members num_ref_idx_l0/l1_active_minus1.
  add("num_ref_idx_l0_default_active_minus1", s.num_ref_idx_l0_active_minus1);
  add("num_ref_idx_l1_default_active_minus1", s.num_ref_idx_l1_active_minus1);
  add("weighted_pred_flag", s.weighted_pred_flag);
  add("weighted_bipred_idc", s.weighted_bipred_idc);
  add("pic_init_qp_minus26", s.pic_init_qp_minus26);
  add("pic_init_qs_minus26", s.pic_init_qs_minus26);
  add("chroma_qp_index_offset", s.chroma_qp_index_offset);
  add("deblocking_filter_control_present_flag", s.deblocking_filter_control_present_flag);
  add("constrained_intra_pred_flag", s.constrained_intra_pred_flag);
  add("redundant_pic_cnt_present_flag", s.redundant_pic_cnt_present_flag);
  return f;
}

// The optional tail of the PPS, present in the trace only when the stream carries it.
Fields ppsTail(const naluPPS& s) {
  Fields f;
  f.push_back({"transform_8x8_mode_flag", s.transform_8x8_mode_flag});
  f.push_back({"pic_scaling_matrix_present_flag", s.pic_scaling_matrix_present_flag});
  // There are 6 list flags, plus 2 more when transform_8x8_mode_flag is 1. For example, flag 1
  // gives flags [0] to [7].
  if (s.pic_scaling_matrix_present_flag)
    for (int i = 0; i < 6 + 2 * s.transform_8x8_mode_flag; i++)
      f.push_back({"pic_scaling_list_present_flag[" + std::to_string(i) + "]", s.pic_scaling_list_present_flag[i]});
  f.push_back({"second_chroma_qp_index_offset", s.second_chroma_qp_index_offset});
  return f;
}

Fields sliceFields(const naluSlice& s, int nalType) {
  Fields f;
  auto add = [&f](const char* n, long long v) { f.push_back({n, v}); };
  add("first_mb_in_slice", s.first_mb_in_slice);
  add("slice_type", s.slice_type);
  add("pic_parameter_set_id", s.pic_parameter_set_id);
  add("frame_num", s.frame_num);
  if (!s.sps->frame_mbs_only_flag) {
    add("field_pic_flag", s.field_pic_flag);
    if (s.field_pic_flag) add("bottom_field_flag", s.bottom_field_flag);
  }
  if (nalType == 5) add("idr_pic_id", s.idr_pic_id);
  if (s.sps->pic_order_cnt_type == 0) {
    add("pic_order_cnt_lsb", s.pic_order_cnt_lsb);
    // delta_pic_order_cnt_bottom is expected only for a frame picture, that is with field_pic_flag
    // 0.
    if (s.pps->bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag)
      add("delta_pic_order_cnt_bottom", s.delta_pic_order_cnt_bottom);
  }
  if (s.pps->redundant_pic_cnt_present_flag) add("redundant_pic_cnt", s.redundant_pic_cnt);
  if (s.isB()) add("direct_spatial_mv_pred_flag", s.direct_spatial_mv_pred_flag);
  if (s.isP() || s.isB()) {
    add("num_ref_idx_active_override_flag", s.num_ref_idx_active_override_flag);
    if (s.num_ref_idx_active_override_flag) {
      add("num_ref_idx_l0_active_minus1", s.num_ref_idx_l0_active_minus1);
      if (s.isB()) add("num_ref_idx_l1_active_minus1", s.num_ref_idx_l1_active_minus1);
    }
  }
  // Emits the modification flag and, when it is set, each command as an idc followed by its value.
  // The value is named long_term_pic_num for idc 2 and abs_diff_pic_num_minus1 otherwise. The list
  // is closed with an explicit idc 3, as the trace prints one.
  auto reorder = [&](const char* flag, uint8_t set, const std::vector<ROCommand>& list) {
    add(flag, set);
    if (!set) return;
    for (const auto& c : list) {
      add("modification_of_pic_nums_idc", c.reordering_of_pic_nums_idc);
      add(c.reordering_of_pic_nums_idc == 2 ? "long_term_pic_num" : "abs_diff_pic_num_minus1", c.value);
    }
    add("modification_of_pic_nums_idc", 3);
  };
  if (!s.isI() && !s.isSI()) reorder("ref_pic_list_modification_flag_l0", s.ref_pic_list_reordering_flag_l0, s.reorderingL0);
  if (s.isB()) reorder("ref_pic_list_modification_flag_l1", s.ref_pic_list_reordering_flag_l1, s.reorderingL1);
  // Reference-marking fields appear only when nal_ref_idc is nonzero. An IDR slice carries the two
  // flags, and any other slice carries the adaptive flag and its operations.
  if (s.nal_ref_idc) {
    if (nalType == 5) {
      add("no_output_of_prior_pics_flag", s.no_output_of_prior_pics_flag);
      add("long_term_reference_flag", s.long_term_reference_flag);
    } else {
      add("adaptive_ref_pic_marking_mode_flag", s.adaptive_ref_pic_marking_mode_flag);
      if (s.adaptive_ref_pic_marking_mode_flag) {
        for (const auto& c : s.mmcoCommands) {
          add("memory_management_control_operation", c.operation);
          // Value names are indexed by operation and value position. Operation 3 has two values
          // (difference_of_pic_nums_minus1, then long_term_frame_idx), while rows 0 and 5 name
          // none.
          static const char* names[7][2] = {{nullptr, nullptr},
                                            {"difference_of_pic_nums_minus1", nullptr},
                                            {"long_term_pic_num", nullptr},
                                            {"difference_of_pic_nums_minus1", "long_term_frame_idx"},
                                            {"max_long_term_frame_idx_plus1", nullptr},
                                            {nullptr, nullptr},
                                            {"long_term_frame_idx", nullptr}};
          for (int k = 0; k < c.numValues; k++) add(names[c.operation][k], c.values[k]);
        }
        // The operation list is closed with operation 0, matching the trace's terminating entry.
        add("memory_management_control_operation", 0);
      }
    }
  }
  if (s.pps->entropy_coding_mode_flag && !s.isI() && !s.isSI()) add("cabac_init_idc", s.cabac_init_idc);
  add("slice_qp_delta", s.slice_qp_delta);
  // The alpha and beta offsets are expected unless disable_deblocking_filter_idc is 1. With idc 0
  // or 2 both follow.
  if (s.pps->deblocking_filter_control_present_flag) {
    add("disable_deblocking_filter_idc", s.disable_deblocking_filter_idc);
    if (s.disable_deblocking_filter_idc != 1) {
      add("slice_alpha_c0_offset_div2", s.slice_alpha_c0_offset_div2);
      add("slice_beta_offset_div2", s.slice_beta_offset_div2);
    }
  }
  return f;
}

// The trace fields whose names the expected list uses, in order.
Fields traced(const h264test::TraceBlock& block, const Fields& expected) {
  // Only membership in the set is checked, so repeated names keep every occurrence in trace order.
  // Examples are each modification_of_pic_nums_idc and memory_management_control_operation. Trace
  // fields never named in expected are dropped.
  std::set<std::string> names;
  for (const auto& e : expected) names.insert(e.first);
  Fields out;
  for (const auto& t : block.fields)
    if (names.count(t.name)) out.push_back({t.name, t.value});
  return out;
}

std::string show(const Fields& f) {
  std::string s;
  // Joins the fields as "name=value " pairs. Comparing two such strings lets a failure print both
  // lists side by side.
  for (const auto& e : f) s += e.first + "=" + std::to_string(e.second) + " ";
  return s;
}

// The width of a ue(v) code is 2z+1, where z is the number of bits above the top set bit of
// codeNum+1. For codeNum 3, (4>>1)=2 and (4>>2)=1 are nonzero but 4>>3 is 0, so z=2 and the width
// is 5 bits.
int expGolombBits(unsigned long long codeNum) {
  int z = 0;
  while ((codeNum + 1) >> (z + 1)) z++;
  return 2 * z + 1;
}

// First bit of slice_data after the NAL header byte: from the CABAC alignment bits, or from the
// position and Exp-Golomb width of the header's last field.
int traceSliceDataOffset(const h264test::TraceBlock& block) {
  // With CABAC, slice data begins at the first alignment bit. pos counts from the NAL header, so 8
  // is subtracted.
  if (const auto* a = block.find("cabac_alignment_one_bit")) return a->pos - 8;
  const auto& last = block.fields.back();
  long long v = last.value;
  // The last header field is taken to be se(v) unless it is disable_deblocking_filter_idc, which
  // is ue(v). The signed value is mapped to its codeNum: v>0 gives 2v-1, and otherwise -2v. For
  // example, slice_qp_delta -3 gives codeNum 6, a 5-bit code, so the offset is pos+5-8.
  bool se = last.name != "disable_deblocking_filter_idc";
  unsigned long long codeNum = se ? (v > 0 ? 2 * v - 1 : -2 * v) : v;
  return last.pos + expGolombBits(codeNum) - 8;
}

// Clips whose sequence parameter set the toolkit refuses (8-bit, lossy decoding only).
std::string expectedRefusal(const std::string& clip) {
  // The refusal expected from addSPS is chosen by a marker in the clip path. An empty result means
  // the SPS must be accepted.
  if (clip.find("/refuse_10bit") != std::string::npos) return "Bit depth above 8 not implemented";
  if (clip.find("/refuse_lossless") != std::string::npos) return "qpprime_y_zero_transform_bypass_flag not implemented";
  return "";
}

class HeaderOracle : public testing::TestWithParam<std::string> {};

// Walks the clip's NAL units and the trace's SPS, PPS and slice-header blocks in step, one block
// per matching unit. Stream order matters: each slice is parsed against the parameter sets added
// before it.
TEST_P(HeaderOracle, EveryHeaderFieldEqualsTheTrace) {
  const std::string clip = GetParam();
  auto nals = h264test::splitAnnexB(testmedia::readFile(clip + ".264"));
  auto trace = h264test::readTrace(clip + ".trace.txt");
  std::vector<const h264test::TraceBlock*> blocks;
  for (const auto& b : trace)
    if (b.title == "Sequence Parameter Set" || b.title == "Picture Parameter Set" || b.title == "Slice Header")
      blocks.push_back(&b);

  naluParameterSets store;
  size_t next = 0;
  int slices = 0;
  for (auto& raw : nals) {
    VDPacketNALU nal;
    nal.setData(raw.bytes.data(), static_cast<int>(raw.bytes.size()), true);
    int type = nal.nal_unit_type;
    // Only SPS (7), PPS (8) and slice units (1 and 5) consume a block. Other units are skipped,
    // just as the block list keeps only these three titles.
    if (type != 7 && type != 8 && type != 1 && type != 5) continue;
    // Stops the test before reading past the last block when the stream holds more units than the
    // trace.
    ASSERT_LT(next, blocks.size()) << clip;
    const auto& block = *blocks[next++];
    SCOPED_TRACE(clip + " unit " + std::to_string(next) + " " + block.title);
    Fields mine;
    if (type == 7) {
      ASSERT_EQ(block.title, "Sequence Parameter Set");
      // A refused clip must throw with exactly the expected text. The return then ends the test,
      // so the block-count and slice-count checks at the end do not run for it.
      if (!expectedRefusal(clip).empty()) {
        try {
          store.addSPS(&nal);
          ADD_FAILURE() << "SPS accepted";
        } catch (const VDException& e) {
          EXPECT_EQ(std::string(e.getText()), expectedRefusal(clip));
        }
        return;
      }
      store.addSPS(&nal);
      mine = spsFields(*store.currentSPS);
    } else if (type == 8) {
      ASSERT_EQ(block.title, "Picture Parameter Set");
      store.addPPS(&nal);
      mine = ppsFields(*store.currentPPS);
      // The PPS tail is compared only when the trace printed it. Otherwise
      // second_chroma_qp_index_offset must equal chroma_qp_index_offset.
      if (block.find("transform_8x8_mode_flag")) {
        Fields tail = ppsTail(*store.currentPPS);
        mine.insert(mine.end(), tail.begin(), tail.end());
      } else {
        EXPECT_EQ(store.currentPPS->second_chroma_qp_index_offset, store.currentPPS->chroma_qp_index_offset);
      }
    } else {
      ASSERT_EQ(block.title, "Slice Header");
      // The slice looks up its SPS and PPS in store during parse. That is why parameter sets are
      // added as they appear, before later slices.
      naluSlice slice(&store, nullptr);
      slice.parse(&nal);
      mine = sliceFields(slice, type);
      slices++;
      // traceSliceDataOffset sizes the last field as Exp-Golomb, so a header ending in
      // slice_group_change_cycle is not offset-checked.
      if (block.fields.back().name != "slice_group_change_cycle") {
        EXPECT_EQ(slice.sliceDataOffset, traceSliceDataOffset(block));
      }
    }
    // Compares every expected field with the same-named trace fields. A missing, extra or
    // reordered field changes the string.
    EXPECT_EQ(show(mine), show(traced(block, mine)));
  }
  // Every selected trace block must have been consumed, and the clip must contain at least one
  // slice.
  EXPECT_EQ(next, blocks.size()) << clip;
  EXPECT_GT(slices, 0) << clip;
}

std::string clipName(const testing::TestParamInfo<std::string>& info) {
  // The test name is the path after "media/" with each non-alphanumeric character turned into '_'.
  // For example, ".../media/h264/cabac_a" becomes "h264_cabac_a".
  std::string n = info.param.substr(info.param.find("media/") + 6);
  for (auto& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

// One test per clip that has a trace file. The next line keeps the suite from failing when no such
// clip exists.
INSTANTIATE_TEST_SUITE_P(Clips, HeaderOracle, testing::ValuesIn(h264test::clipsWith(".trace.txt")), clipName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HeaderOracle);

}  // namespace

namespace {

// setAspectRatio(4, 3) against ffmpeg's `h264_metadata=sample_aspect_ratio=4/3` of the same SPS:
// every field reads the same, and the sample aspect ratio is the same (ffmpeg writes table code 14,
// the rewrite writes 255 with 4:3).
class AspectRewriteOracle : public testing::TestWithParam<std::string> {};

// Only the first SPS of the clip is checked. Parsing the same packet again after setAspectRatio is
// how the rewrite is observed, so the rewrite has to land in the packet's bytes.
TEST_P(AspectRewriteOracle, RewrittenSpsEqualsFfmpegs) {
  const std::string clip = GetParam();
  auto trace = h264test::readTrace(clip + ".sar4x3.sps.txt");
  ASSERT_FALSE(trace.empty());
  const auto& block = trace[0];
  ASSERT_EQ(block.title, "Sequence Parameter Set");
  for (auto& raw : h264test::splitAnnexB(testmedia::readFile(clip + ".264"))) {
    VDPacketNALU nal;
    nal.setData(raw.bytes.data(), static_cast<int>(raw.bytes.size()), true);
    if (nal.nal_unit_type != 7) continue;
    naluSPS sps;
    sps.parse(&nal);
    sps.setAspectRatio(4, 3);
    naluSPS again;
    again.parse(&nal);
    EXPECT_EQ(again.aspect_ratio_idc, 255u);
    EXPECT_EQ(again.sar_width, 4u);
    EXPECT_EQ(again.sar_height, 3u);
    ASSERT_NE(block.find("aspect_ratio_idc"), nullptr);
    EXPECT_EQ(block.find("aspect_ratio_idc")->value, 14);  // 4:3 in Table E-1
    // The three aspect fields are left out because the two encodings differ by design (255 with
    // 4:3 against table code 14). Every other SPS field must still match ffmpeg's trace.
    Fields mine;
    for (const auto& f : spsFields(again))
      if (f.first != "aspect_ratio_idc" && f.first != "sar_width" && f.first != "sar_height") mine.push_back(f);
    EXPECT_EQ(show(mine), show(traced(block, mine)));
    return;
  }
  // Reached only if the clip holds no SPS unit.
  FAIL() << "no SPS";
}

// Names tests the same way as clipName, as the part after "media/" with each non-alphanumeric
// character turned into '_'.
std::string sarClipName(const testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(info.param.find("media/") + 6);
  for (auto& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Clips, AspectRewriteOracle, testing::ValuesIn(h264test::clipsWith(".sar4x3.sps.txt")),
                         sarClipName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AspectRewriteOracle);

}  // namespace
