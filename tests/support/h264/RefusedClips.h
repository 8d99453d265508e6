#pragma once
// The clips of tests/media that use what the decoder refuses, with the fixed
// text each refusal ends with; shared by the single-threaded and pipeline decodes.
#include <vector>

struct Refusal {
  const char* clip;
  const char* text;
};

inline const std::vector<Refusal>& refusedClips() {
  static const std::vector<Refusal> clips = {
      {"h264/refuse_weightp_320x240.264", "pred_weight_table not implemented"},
      {"h264/refuse_direct_spatial_320x240.264", "Frames & Complimentary Field Pairs not implemented"},
      {"h264/refuse_direct_temporal_320x240.264", "Frames & Complimentary Field Pairs not implemented"},
      {"h264/refuse_mbaff_320x240.264", "Macroblock-adaptive frame-field coding not implemented"},
      {"fields/mbaff_refusal.264", "Macroblock-adaptive frame-field coding not implemented"},
      {"h264/refuse_10bit_320x240.264", "Bit depth above 8 not implemented"},
      {"h264/refuse_422_320x240.264", "Only YUV420 implemented at this stage"},
      {"h264/refuse_lossless_176x144.264", "qpprime_y_zero_transform_bypass_flag not implemented"},
  };
  return clips;
}
