/*
 * Holds one stream's description in a record of fixed layout that is zeroed when made and copied
 * as raw bytes. Packing at 4 puts the double and the 64-bit field at offsets that are multiples of
 * 4 but not of 8. The static assertions stop the build if the size, the copy and layout traits or
 * any field offset changes, so the byte format stays stable for every reader.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// One stream entry of the media information record; crosses process and
// storage boundaries as bytes, so its layout is fixed (4-byte alignment).
#pragma pack(push, 4)
struct VDCodecInfo {
  // Zeroing the whole object leaves both texts as empty strings and every number as 0 until a
  // describer sets them.
  VDCodecInfo() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

  char codecName[255];
  char codecType[255];  // "Video" or "Audio"
  int32_t channels;
  int32_t sample_rate;
  int32_t width;
  int32_t height;
  int32_t bit_rate;
  int32_t duration;  // milliseconds
  int32_t nFrames;
  double fps;
  bool intelaced;
  int32_t aspect_ratio_width;
  int32_t aspect_ratio_height;
  int32_t aspect_ratio_idc;
  int64_t startOffset;  // milliseconds
};
#pragma pack(pop)

// The size is 564 + 8 for the final int64_t; at pack 4 no padding follows it.
static_assert(sizeof(VDCodecInfo) == 572);
static_assert(std::is_trivially_copyable_v<VDCodecInfo> && std::is_standard_layout_v<VDCodecInfo>);
static_assert(offsetof(VDCodecInfo, codecName) == 0);
static_assert(offsetof(VDCodecInfo, codecType) == 255);
// The two 255-byte texts end at offset 510, and two bytes of padding put channels at 512.
static_assert(offsetof(VDCodecInfo, channels) == 512);
static_assert(offsetof(VDCodecInfo, sample_rate) == 516);
static_assert(offsetof(VDCodecInfo, width) == 520);
static_assert(offsetof(VDCodecInfo, height) == 524);
static_assert(offsetof(VDCodecInfo, bit_rate) == 528);
static_assert(offsetof(VDCodecInfo, duration) == 532);
static_assert(offsetof(VDCodecInfo, nFrames) == 536);
// At offset 540 fps is aligned to 4 but not to 8, which only the pack(4) setting allows.
static_assert(offsetof(VDCodecInfo, fps) == 540);
// The one-byte bool at 548 is followed by three bytes of padding, so aspect_ratio_width starts at
// 552.
static_assert(offsetof(VDCodecInfo, intelaced) == 548);
static_assert(sizeof(bool) == 1);
static_assert(offsetof(VDCodecInfo, aspect_ratio_width) == 552);
static_assert(offsetof(VDCodecInfo, aspect_ratio_height) == 556);
static_assert(offsetof(VDCodecInfo, aspect_ratio_idc) == 560);
static_assert(offsetof(VDCodecInfo, startOffset) == 564);
