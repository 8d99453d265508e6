#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "videotools/core/VDCodecInfo.h"

// The media information record handed to the application layer: 2,312 bytes
// in host byte order. Entry 0 describes the video, entry 1 the audio.
// Construction zeroes every byte, padding included.
#pragma pack(push, 4)
struct VDVideoInfo {
  static constexpr int kCodecs = 4;

  VDVideoInfo() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

  int32_t nCodecs;
  int32_t start_time;
  int32_t duration;  // milliseconds
  int32_t bit_rate;
  uint64_t file_size;
  VDCodecInfo codecs[kCodecs];
};
#pragma pack(pop)

static_assert(sizeof(VDVideoInfo) == 2312);
static_assert(std::is_trivially_copyable_v<VDVideoInfo> && std::is_standard_layout_v<VDVideoInfo>);
static_assert(offsetof(VDVideoInfo, nCodecs) == 0);
static_assert(offsetof(VDVideoInfo, start_time) == 4);
static_assert(offsetof(VDVideoInfo, duration) == 8);
static_assert(offsetof(VDVideoInfo, bit_rate) == 12);
static_assert(offsetof(VDVideoInfo, file_size) == 16);
static_assert(offsetof(VDVideoInfo, codecs) == 24);
static_assert(offsetof(VDVideoInfo, codecs) + 3 * sizeof(VDCodecInfo) == 24 + 572 * 3);
