#pragma once
// The nal_unit_type values the toolkit tells apart (the H.264 standard's Table 7-1).
#include <cstdint>

enum NalUnitType : int32_t {
  NAL_SLICE = 1,                     // coded slice of a non-IDR picture
  NAL_SLICE_PARTITION_A = 2,         // coded slice data partition A
  NAL_IDR_SLICE = 5,                 // coded slice of an IDR picture
  NAL_SEI = 6,                       // supplemental enhancement information
  NAL_SPS = 7,                       // sequence parameter set
  NAL_PPS = 8,                       // picture parameter set
  NAL_ACCESS_UNIT_DELIMITER = 9,
};

// A slice of a picture the decoder reads: non-IDR or IDR.
inline bool isSliceNal(int32_t type) { return type == NAL_SLICE || type == NAL_IDR_SLICE; }
