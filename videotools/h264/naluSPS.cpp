// Reads a sequence parameter set with its VUI timing and reorder depth, derives size, rate and aspect, rewrites the aspect.
#include "videotools/h264/naluSPS.h"

#include <cstring>
#include <vector>

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"
#include "videotools/h264/ScalingListDefaults.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/naluScalingList.h"

namespace {

// Appends bits most significant first; enough for rewriting one small unit.
class BitAppender {
 public:
  // Reserving the expected size up front keeps the byte buffer from growing while bits are
  // appended.
  explicit BitAppender(size_t capacityBytes) { bytes.reserve(capacityBytes); }
  // Writes the low n bits of value, highest first: put(5, 3) appends 1, 0, 1.
  void put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) putBit((value >> i) & 1);
  }
  void putBit(unsigned bit) {
    // A new byte starts as zero on every eighth bit, so any bits not written at the end stay zero.
    if (bitCount % 8 == 0) bytes.push_back(0);
    if (bit) bytes.back() |= static_cast<unsigned char>(0x80 >> (bitCount % 8));
    bitCount++;
  }
  std::vector<unsigned char> bytes;
  size_t bitCount = 0;
};

// The bound is inclusive: a value equal to max passes.
void checkMax(uint32_t value, uint32_t max, const char* text) {
  if (value > max) throw VDException(text);
}

}  // namespace

void naluSPS::parsePayload(VDParser& p) {
  VDPacketNALU* keep = packet;
  *this = naluSPS();
  packet = keep;

  profile_idc = p.u(8);
  constraint_set0_flag = p.u(1);
  constraint_set1_flag = p.u(1);
  constraint_set2_flag = p.u(1);
  reserved_zero_5bits = p.u(5);
  level_idc = p.u(8);
  seq_parameter_set_id = p.ue();
  checkMax(seq_parameter_set_id, kMaxSpsId, "SPS id out of range");

  // Only these profiles carry a chroma format, bit depths and a sequence scaling matrix. Other
  // profiles keep the defaults of a fresh naluSPS for these fields.
  if (profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 244 ||
      profile_idc == 44) {
    chroma_format_idc = p.ue();
    checkMax(chroma_format_idc, 3, "chroma_format_idc out of range");
    if (chroma_format_idc == 3) separate_colour_plane_flag = p.u(1);
    bit_depth_luma_minus8 = p.ue();
    bit_depth_chroma_minus8 = p.ue();
    // The decoder works on 8-bit samples only; anything else would decode to garbage.
    if (bit_depth_luma_minus8 != 0 || bit_depth_chroma_minus8 != 0)
      throw VDException("Bit depth above 8 not implemented");
    qpprime_y_zero_transform_bypass_flag = p.u(1);
    if (qpprime_y_zero_transform_bypass_flag)
      throw VDException("qpprime_y_zero_transform_bypass_flag not implemented");
    seq_scaling_matrix_present_flag = static_cast<uint8_t>(p.u(1));
  }

  if (seq_scaling_matrix_present_flag) {
    // There are six 4x4 lists and two 8x8 lists, or six of each when chroma_format_idc is 3.
    int lists = (chroma_format_idc == 3) ? 12 : 8;
    for (int i = 0; i < lists; i++) {
      seq_scaling_list_present_flag[i] = static_cast<uint8_t>(p.u(1));
      bool useDefault = false;
      if (seq_scaling_list_present_flag[i]) {
        if (i < 6)
          readScalingList(p, ScalingList4x4[i], 16, nullptr, &useDefault);
        else
          readScalingList(p, ScalingList8x8[i - 6], 64, nullptr, &useDefault);
        UseDefaultScalingMatrixFlag[i] = useDefault;
      }
      // Fall-back rule A: an absent list repeats the one before it of the same kind;
      // only the first of each kind starts from the default.
      if (i < 6) {
        // Lists 0 to 2 are intra and 3 to 5 are inter. For example, an absent list 4 copies list
        // 3, while an absent list 3 takes the inter default.
        const uint8_t* dflt = (i < 3) ? Default_4x4_Intra : Default_4x4_Inter;
        if (useDefault)
          std::memcpy(ScalingList4x4[i], dflt, 16);
        else if (!seq_scaling_list_present_flag[i])
          std::memcpy(ScalingList4x4[i], (i == 0 || i == 3) ? dflt : ScalingList4x4[i - 1], 16);
      } else {
        int k = i - 6;
        // The 8x8 lists alternate intra and inter, so list k falls back to k - 2. An absent k = 3
        // copies k = 1, and an absent k = 1 takes the inter default.
        const uint8_t* dflt = (k % 2 == 0) ? Default_8x8_Intra : Default_8x8_Inter;
        if (useDefault)
          std::memcpy(ScalingList8x8[k], dflt, 64);
        else if (!seq_scaling_list_present_flag[i])
          std::memcpy(ScalingList8x8[k], (k < 2) ? dflt : ScalingList8x8[k - 2], 64);
      }
    }
  } else {
    // Without a matrix every weight is 16, which is flat weighting.
    std::memset(ScalingList4x4, 16, sizeof(ScalingList4x4));
    std::memset(ScalingList8x8, 16, sizeof(ScalingList8x8));
  }

  log2_max_frame_num_minus4 = p.ue();
  // This caps frame_num at 16 bits, so MaxFrameNum is at most 2^16.
  checkMax(log2_max_frame_num_minus4, 12, "log2_max_frame_num_minus4 out of range");
  pic_order_cnt_type = p.ue();
  checkMax(pic_order_cnt_type, 2, "pic_order_cnt_type out of range");
  if (pic_order_cnt_type == 0) {
    log2_max_pic_order_cnt_lsb_minus4 = p.ue();
    checkMax(log2_max_pic_order_cnt_lsb_minus4, 12, "log2_max_pic_order_cnt_lsb_minus4 out of range");
  } else if (pic_order_cnt_type == 1) {
    delta_pic_order_always_zero_flag = p.u(1);
    offset_for_non_ref_pic = p.se();
    offset_for_top_to_bottom_field = p.se();
    num_ref_frames_in_pic_order_cnt_cycle = p.ue();
    checkMax(num_ref_frames_in_pic_order_cnt_cycle, 255,
             "num_ref_frames_in_pic_order_cnt_cycle out of range");
    // The per-frame offsets of the cycle are read only to move the parser past them.
    for (uint32_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle; i++) p.se();
  }

  num_ref_frames = p.ue();
  gaps_in_frame_num_value_allowed_flag = p.u(1);
  pic_width_in_mbs_minus1 = p.ue();
  pic_height_in_map_units_minus1 = p.ue();
  frame_mbs_only_flag = p.u(1);
  if (!frame_mbs_only_flag) mb_adaptive_frame_field_flag = p.u(1);
  {
    // The product is taken in 64 bits so that huge coded values cannot wrap before the check.
    // Without frame_mbs_only_flag a map unit is a pair of macroblocks, so 120 by 34 map units give
    // 8160 macroblocks.
    uint64_t mbs = (uint64_t(pic_width_in_mbs_minus1) + 1) * (uint64_t(pic_height_in_map_units_minus1) + 1) *
                   (2 - frame_mbs_only_flag);
    if (mbs > kMaxMbs) throw VDException("Picture size out of range");
  }
  direct_8x8_inference_flag = p.u(1);
  frame_cropping_flag = p.u(1);
  if (frame_cropping_flag) {
    frame_crop_left_offset = p.ue();
    frame_crop_right_offset = p.ue();
    frame_crop_top_offset = p.ue();
    frame_crop_bottom_offset = p.ue();
  }

  vui_parameters_present_flag = p.u(1);
  if (vui_parameters_present_flag) {
    // bitPos counts bits of the payload after the header byte, which is where parse starts the
    // parser. The start and length mark the aspect section that setAspectRatio replaces: 1 bit
    // without aspect info, 9 bits with an idc, 41 bits with an explicit ratio.
    aspectSectionStart = static_cast<uint32_t>(p.bitPos);
    aspect_ratio_info_present_flag = p.u(1);
    if (aspect_ratio_info_present_flag) {
      aspect_ratio_idc = p.u(8);
      if (aspect_ratio_idc == 255) {
        sar_width = p.u(16);
        sar_height = p.u(16);
      }
    }
    aspectSectionLength = static_cast<uint32_t>(p.bitPos) - aspectSectionStart;
    overscan_info_present_flag = p.u(1);
    if (overscan_info_present_flag) overscan_appropriate_flag = p.u(1);
    video_signal_type_present_flag = p.u(1);
    if (video_signal_type_present_flag) {
      video_format = p.u(3);
      video_full_range_flag = p.u(1);
      colour_description_present_flag = p.u(1);
      if (colour_description_present_flag) {
        colour_primaries = p.u(8);
        transfer_characteristics = p.u(8);
        matrix_coefficients = p.u(8);
      }
    }
    chroma_loc_info_present_flag = p.u(1);
    if (chroma_loc_info_present_flag) {
      chroma_sample_loc_type_top_field = p.ue();
      chroma_sample_loc_type_bottom_field = p.ue();
    }
    timing_info_present_flag = p.u(1);
    if (timing_info_present_flag) {
      num_units_in_tick = p.u(32);
      time_scale = p.u(32);
      fixed_frame_rate_flag = p.u(1);
    }
    // The reorder depth bounds the decoder's output delay. A sequence whose VUI ends early or
    // cannot be read this far keeps everything read before and simply has no restriction.
    try {
      readBitstreamRestriction(p);
    } catch (const VDException&) {
      bitstream_restriction_flag = 0;
      max_num_reorder_frames = max_dec_frame_buffering = 0;
    }
  }
}

namespace {

// hrd_parameters(): read only to get past them.
void skipHrdParameters(VDParser& p) {
  const uint32_t cpbCount = p.ue() + 1;
  // At most 32 sets of bit rate and buffer size values follow.
  if (cpbCount > 32) throw VDException("cpb_cnt_minus1 out of range");
  p.u(8);  // bit_rate_scale, cpb_size_scale
  for (uint32_t i = 0; i < cpbCount; ++i) {
    p.ue();  // bit_rate_value_minus1
    p.ue();  // cpb_size_value_minus1
    p.u(1);  // cbr_flag
  }
  p.u(20);  // four delay and offset lengths of 5 bits
}

}  // namespace

void naluSPS::readBitstreamRestriction(VDParser& p) {
  const uint32_t nalHrd = p.u(1);
  if (nalHrd) skipHrdParameters(p);
  const uint32_t vclHrd = p.u(1);
  if (vclHrd) skipHrdParameters(p);
  // This flag is present only when at least one set of HRD parameters was.
  if (nalHrd || vclHrd) p.u(1);  // low_delay_hrd_flag
  p.u(1);                        // pic_struct_present_flag
  if (!p.u(1)) return;           // bitstream_restriction_flag
  p.u(1);                        // motion_vectors_over_pic_boundaries_flag
  for (int i = 0; i < 4; ++i) p.ue();  // byte and bit limits, vector lengths
  const uint32_t reorder = p.ue(), buffering = p.ue();
  // Both count frames of the decoded picture buffer, which never holds more than 16.
  if (reorder > 16 || buffering > 16 || reorder > buffering) return;
  max_num_reorder_frames = reorder;
  max_dec_frame_buffering = buffering;
  bitstream_restriction_flag = 1;
}

// Gives the coded size in luma samples, with cropping not applied: 120 macroblocks give 1920, and
// 68 map units of a frame-only stream give 1088 rather than 1080.
unsigned naluSPS::getWidth() const { return (pic_width_in_mbs_minus1 + 1) * 16; }

unsigned naluSPS::getHeight() const {
  // Field-coded map units count twice, so 34 map units without frame_mbs_only_flag also give 1088.
  return (pic_height_in_map_units_minus1 + 1) * (2 - frame_mbs_only_flag) * 16;
}

double naluSPS::getFPS() const {
  // A zero tick means there is no timing, which is reported as 0 rather than dividing by zero.
  if (num_units_in_tick == 0) return 0;
  // Two ticks make a frame, so time_scale 60000 and num_units_in_tick 1001 give about 29.97.
  return 0.5 * static_cast<double>(time_scale) / static_cast<double>(num_units_in_tick);
}

int naluSPS::getAspectRatioIdc() const {
  // Remaps three codes and passes every other value through. 17 becomes 1 only when the macroblock
  // width and map-unit height are 118 and 120, and becomes 14 otherwise.
  if (aspect_ratio_idc == 224 || aspect_ratio_idc == 151) return 1;
  if (aspect_ratio_idc == 17) {
    return (pic_width_in_mbs_minus1 == 117 && pic_height_in_map_units_minus1 == 119) ? 1 : 14;
  }
  return static_cast<int>(aspect_ratio_idc);
}

void naluSPS::getSAR(unsigned int* width, unsigned int* height) const {
  if (width) *width = sar_width;
  if (height) *height = sar_height;
}

int naluSPS::getNumRefFrames() const {
  // A count of 0, or one too large to be positive as a signed int, is reported as 1.
  return static_cast<int32_t>(num_ref_frames) > 0 ? static_cast<int>(num_ref_frames) : 1;
}

void naluSPS::setAspectRatio(unsigned int sarWidth, unsigned int sarHeight) {
  // Does nothing when no aspect section was recorded or the unit's bytes are gone, for example
  // after a caller cleared packet.
  if (aspectSectionLength == 0 || packet == nullptr || packet->data == nullptr || packet->length < 1) return;
  const unsigned char* src = packet->data + 1;
  size_t payloadBits = static_cast<size_t>(packet->length - 1) * 8;
  // The recorded span must lie inside this payload; otherwise nothing is rewritten.
  if (size_t(aspectSectionStart) + aspectSectionLength > payloadBits) return;

  // The section grows by at most 40 bits.
  BitAppender out(static_cast<size_t>(packet->length) + 6);
  // The header byte is copied unchanged, and the payload is rebuilt bit by bit around the new
  // section.
  out.put(packet->data[0], 8);
  auto bitAt = [src](size_t i) { return (src[i / 8] >> (7 - i % 8)) & 1u; };
  for (size_t i = 0; i < aspectSectionStart; i++) out.putBit(bitAt(i));
  // The new section always sets aspect_ratio_info_present_flag. A 1:1 ratio uses idc 1, and any
  // other ratio uses idc 255 with both values cut to 16 bits.
  out.putBit(1);
  if (sarWidth == 1 && sarHeight == 1) {
    out.put(1, 8);
  } else {
    out.put(255, 8);
    out.put(sarWidth & 0xFFFF, 16);
    out.put(sarHeight & 0xFFFF, 16);
  }
  // Everything after the old section, trailing bits included, shifts by the size difference.
  // Replacing an idc-255 section with 1:1 shrinks the payload by 32 bits.
  for (size_t i = size_t(aspectSectionStart) + aspectSectionLength; i < payloadBits; i++) out.putBit(bitAt(i));
  // The unit receives the rewritten bytes, whose last byte is padded with zero bits.
  packet->setData(out.bytes.data(), static_cast<int>(out.bytes.size()), false);
}
